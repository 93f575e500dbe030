#include "base/paginas_qt.h"

#include <QApplication>
#include <QJsonDocument>
#include <QThread>
#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <future>

#include "app.h"
#include "base/inspetor.h"
#include "base/janela.h"
#include "contexto.h"
#include "hub.h"
#include "plataforma/pastas.h"

namespace base {
namespace {

using namespace std::chrono_literals;
using paginas::Imagem;

// Runs `f` on the main thread and waits for its value. A request that is
// dropped unrun (the program is ending) answers `perdido` at once.
template <class T, class F>
T no_principal(lib::App& app, F f, T perdido, std::chrono::milliseconds limite = 30s) {
  if (QThread::currentThread() == qApp->thread()) return f();
  auto promessa = std::make_shared<std::promise<T>>();
  auto futuro = promessa->get_future();
  app.no_principal([promessa, f]() mutable { promessa->set_value(f()); });
  if (futuro.wait_for(limite) != std::future_status::ready) return perdido;
  try {
    return futuro.get();
  } catch (const std::future_error&) {
    return perdido;
  }
}

Imagem para_imagem(const QImage& origem) {
  const QImage img = origem.convertToFormat(QImage::Format_RGBA8888);
  Imagem r;
  r.largura = static_cast<std::uint32_t>(img.width());
  r.altura = static_cast<std::uint32_t>(img.height());
  r.rgba.resize(static_cast<std::size_t>(r.largura) * r.altura * 4);
  for (int y = 0; y < img.height(); ++y)
    std::copy_n(img.constScanLine(y), static_cast<std::size_t>(r.largura) * 4, r.rgba.data() + static_cast<std::size_t>(y) * r.largura * 4);
  return r;
}

QUrl qurl(const paginas::UrlValidada& u) { return QUrl(QString::fromStdString(u.texto), QUrl::StrictMode); }

void emitir_pagina(lib::App& app, const std::string& payload) {
  app.emitir("pagina", nlohmann::json::parse(payload));
}

// The hub token travels into hub pages as a cookie of the hub's host.
void cookie_token(QWebEngineProfile* perfil) {
  const std::string token = hub::token();
  const QUrl url(QString::fromStdString(hub::config().url));
  if (!url.isValid() || url.host().isEmpty() || token.empty()) return;
  QNetworkCookie c(QByteArrayLiteral("lumeride_token"), QByteArray::fromStdString(token));
  c.setDomain(url.host());
  c.setPath(QStringLiteral("/"));
  c.setSecure(url.scheme() == QLatin1String("https"));
  c.setHttpOnly(true);
  c.setSameSitePolicy(QNetworkCookie::SameSite::Lax);
  QUrl origem;
  origem.setScheme(url.scheme());
  origem.setHost(url.host());
  origem.setPort(url.port());
  perfil->cookieStore()->setCookie(c, origem);
}

}  // namespace

QWebEngineProfile* perfil_paginas(bool hub) {
  static QWebEngineProfile* perfis[2] = {nullptr, nullptr};
  QWebEngineProfile*& p = perfis[hub ? 1 : 0];
  if (!p) {
    const char* nome = hub ? "hub" : "sites";
    p = new QWebEngineProfile(QString::fromLatin1(nome), qApp);
    const auto base = plataforma::pasta_dados_usuario().value_or(".") /
                      std::string(contexto::configuracao().identificador) / nome;
    p->setPersistentStoragePath(QString::fromStdString(base.string()));
    p->setCachePath(QString::fromStdString((base / "cache").string()));
  }
  return p;
}

// --- PaginaWeb -----------------------------------------------------------------

PaginaWeb::PaginaWeb(QWebEngineProfile* perfil, std::uint32_t id, bool hub, lib::App& app, QObject* pai)
    : QWebEnginePage(perfil, pai), id_(id), hub_(hub), app_(app) {
  connect(this, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& i) { ao_carregar(i); });
  connect(this, &QWebEnginePage::titleChanged, this, [this](const QString& t) {
    emitir_pagina(app_, paginas::evento(id_, "titulo", std::nullopt, t.toStdString()));
  });
  connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& pedido) {
    // No native popup ever opens; an http(s) one is handed to the interface.
    if (auto url = paginas::ao_abrir_janela(pedido.requestedUrl().toString(QUrl::FullyEncoded).toStdString()))
      emitir_pagina(app_, paginas::evento(id_, "nova-janela", *url));
  });
}

bool PaginaWeb::acceptNavigationRequest(const QUrl& url, NavigationType, bool principal) {
  const std::string texto = url.toString(QUrl::FullyEncoded).toStdString();
  // The hub's rule is about where the hub page itself goes; its frames follow
  // the ordinary rule.
  const auto d = paginas::ao_navegar(hub_ && principal, texto);
  if (d.nova_janela) emitir_pagina(app_, paginas::evento(id_, "nova-janela", *d.nova_janela));
  if (!d.permitir && principal) recusada_ = url;
  return d.permitir;
}

void PaginaWeb::ao_carregar(const QWebEngineLoadingInfo& info) {
  if (!recusada_.isEmpty() && info.url() == recusada_) {
    if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) recusada_.clear();
    return;
  }
  const std::string url = info.url().toString(QUrl::FullyEncoded).toStdString();
  const bool inicio = info.status() == QWebEngineLoadingInfo::LoadStartedStatus;
  emitir_pagina(app_, paginas::evento(id_, inicio ? "inicio" : "fim", url));
}

// --- VistaPagina ---------------------------------------------------------------

VistaPagina::VistaPagina(std::uint32_t id, bool hub, lib::App& app, QWidget* pai)
    : QWebEngineView(pai), id_(id), pagina_(new PaginaWeb(perfil_paginas(hub), id, hub, app, this)) {
  setObjectName(QStringLiteral("p%1").arg(id));
  setPage(pagina_);
  pagina_->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
  pagina_->settings()->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
}

VistaPagina::~VistaPagina() { *viva_ = false; }

Inspetor* VistaPagina::inspetor() {
  if (!inspetor_) inspetor_ = new Inspetor(pagina_);
  return inspetor_;
}

// --- PaginasQt -----------------------------------------------------------------

PaginasQt::PaginasQt(lib::App& app) : app_(app) {
  // "foco": the keyboard focus entered a page's view.
  QObject::connect(qApp, &QApplication::focusChanged, qApp, [this](QWidget*, QWidget* agora) {
    for (QWidget* w = agora; w; w = w->parentWidget())
      if (auto* v = qobject_cast<VistaPagina*>(w)) {
        emitir_pagina(app_, paginas::evento(v->id(), "foco"));
        return;
      }
  });
}

QPointer<VistaPagina> PaginasQt::vista(std::uint32_t id) {
  std::lock_guard l(trava_);
  auto it = tabela_.find(id);
  return it == tabela_.end() ? nullptr : it->second.vista;
}

std::variant<std::uint32_t, std::string> PaginasQt::criar(const paginas::UrlValidada& url, paginas::Retangulo r) {
  const bool hub = hub::mesma_origem(url.texto);
  const std::uint32_t id = proximo_++;
  using Criada = std::variant<QPointer<VistaPagina>, std::string>;
  lib::App* app = &app_;
  Principal* principal = principal_;
  const QUrl destino = qurl(url);
  auto criada = no_principal<Criada>(app_, [=]() -> Criada {
    if (!principal || !principal->ui()) return std::string("janela principal fechada");
    auto* v = new VistaPagina(id, hub, *app, principal->area());
    v->setGeometry(qRound(r.x), qRound(r.y), qRound(std::max(r.w, 1.0)), qRound(std::max(r.h, 1.0)));
    v->stackUnder(principal->ui());  // starts out of sight, but rendered
    v->show();
    if (hub) cookie_token(v->page()->profile());
    v->load(destino);
    return QPointer<VistaPagina>(v);
  }, std::string("janela principal fechada"));
  if (auto* erro = std::get_if<std::string>(&criada)) return *erro;
  std::lock_guard l(trava_);
  tabela_[id] = Entrada{std::get<0>(criada), 1.0};
  return id;
}

std::optional<std::string> PaginasQt::posicionar(std::uint32_t id, paginas::Retangulo r, double zoom, bool visivel) {
  std::lock_guard l(trava_);  // placements of one page never interleave
  auto it = tabela_.find(id);
  if (it == tabela_.end() || !it->second.vista) return std::string("pagina nao existe");
  Entrada& e = it->second;
  const bool mudar_zoom = std::abs(zoom - e.zoom) > 0.005;
  QPointer<VistaPagina> v = e.vista;
  Principal* principal = principal_;
  auto erro = no_principal<std::optional<std::string>>(app_, [=]() -> std::optional<std::string> {
    if (!v) return std::string("pagina nao existe");
    if (mudar_zoom) v->setZoomFactor(std::max(0.25, zoom));  // the engine's lowest zoom
    v->setGeometry(qRound(r.x), qRound(r.y), qRound(std::max(r.w, 1.0)), qRound(std::max(r.h, 1.0)));
    if (visivel) {
      v->raise();
    } else {
      const bool tinha_foco = v->hasFocus() || v->isAncestorOf(QApplication::focusWidget());
      v->stackUnder(principal->ui());
      if (tinha_foco) principal->ui()->setFocus();
    }
    return std::nullopt;
  }, std::string("a janela nao respondeu"));
  if (!erro && mudar_zoom) e.zoom = zoom;
  return erro;
}

std::optional<std::string> PaginasQt::focar(std::uint32_t id) {
  auto v = vista(id);
  if (!v) return paginas::texto_nao_existe(id);
  return no_principal<std::optional<std::string>>(app_, [v]() -> std::optional<std::string> {
    if (!v) return std::nullopt;
    if (!v->window()->isActiveWindow()) v->window()->activateWindow();
    v->setFocus(Qt::OtherFocusReason);
    return std::nullopt;
  }, std::nullopt);
}

std::optional<std::string> PaginasQt::recarregar(std::uint32_t id) {
  auto v = vista(id);
  if (!v) return paginas::texto_nao_existe(id);
  return no_principal<std::optional<std::string>>(app_, [v]() -> std::optional<std::string> {
    if (v) v->reload();
    return std::nullopt;
  }, std::nullopt);
}

std::optional<std::string> PaginasQt::navegar(std::uint32_t id, const paginas::UrlValidada& url) {
  auto v = vista(id);
  if (!v) return paginas::texto_nao_existe(id);
  const QUrl destino = qurl(url);
  return no_principal<std::optional<std::string>>(app_, [v, destino]() -> std::optional<std::string> {
    if (v) v->load(destino);
    return std::nullopt;
  }, std::nullopt);
}

void PaginasQt::fechar(std::uint32_t id) {
  QPointer<VistaPagina> v;
  {
    std::lock_guard l(trava_);
    auto it = tabela_.find(id);
    if (it == tabela_.end()) return;
    v = it->second.vista;
    tabela_.erase(it);
  }
  no_principal<bool>(app_, [v, this] {
    if (v) {
      if (v->hasFocus() || v->isAncestorOf(QApplication::focusWidget())) principal_->ui()->setFocus();
      v->hide();
      v->deleteLater();
    }
    return true;
  }, false);
}

std::variant<Imagem, std::string> PaginasQt::capturar_widget(std::function<QWidget*()> achar) {
  using R = std::variant<Imagem, std::string>;
  return no_principal<R>(app_, [achar]() -> R {
    QWidget* w = achar();
    if (!w) return std::string("print demorou");
    return para_imagem(w->grab().toImage());
  }, std::string("print demorou"), 8s);
}

std::variant<Imagem, std::string> PaginasQt::capturar(std::uint32_t id) {
  auto v = vista(id);
  if (!v) return paginas::texto_nao_existe(id);
  return capturar_widget([v]() -> QWidget* { return v.data(); });
}

std::variant<Imagem, std::string> PaginasQt::capturar_ui() {
  return capturar_widget([this]() -> QWidget* { return principal_ ? principal_->ui() : nullptr; });
}

double PaginasQt::escala() {
  return no_principal<double>(app_, [this] { return principal_ ? principal_->devicePixelRatioF() : 1.0; }, 1.0);
}

std::variant<std::string, std::string> PaginasQt::avaliar(std::uint32_t id, const std::string& js) {
  using R = std::variant<std::string, std::string>;
  auto v = vista(id);
  if (!v) return R(std::in_place_index<1>, paginas::texto_nao_existe(id));
  auto promessa = std::make_shared<std::promise<std::string>>();
  auto futuro = promessa->get_future();
  const QString codigo = QString::fromStdString(js);
  app_.no_principal([v, codigo, promessa] {
    if (!v) return;  // the promise is dropped: no answer
    auto viva = v->viva();
    // Run apart from the page's own scripts: its policy cannot stop ours.
    v->page()->runJavaScript(codigo, QWebEngineScript::ApplicationWorld, [viva, promessa](const QVariant& r) {
      if (!*viva) return;  // a page going away answers nothing
      promessa->set_value(QJsonDocument::fromVariant(QVariantList{r}).toJson(QJsonDocument::Compact).toStdString());
    });
  });
  if (futuro.wait_for(10s) != std::future_status::ready) return R(std::in_place_index<1>, "a pagina nao respondeu");
  try {
    std::string lista = futuro.get();  // "[value]": the value's JSON text inside
    return R(std::in_place_index<0>, lista.substr(1, lista.size() - 2));
  } catch (const std::future_error&) {
    return R(std::in_place_index<1>, "a pagina nao respondeu");
  }
}

std::variant<std::string, std::string> PaginasQt::cdp(std::uint32_t id, const std::string& metodo,
                                                      const std::string& params) {
  using R = std::variant<std::string, std::string>;
  auto v = vista(id);
  if (!v) return R(std::in_place_index<1>, paginas::texto_nao_existe(id));
  auto promessa = std::make_shared<std::promise<R>>();
  auto futuro = promessa->get_future();
  app_.no_principal([v, metodo, params, promessa] {
    if (!v) return;
    v->inspetor()->chamar(metodo, params, [promessa](R r) { promessa->set_value(std::move(r)); });
  });
  if (futuro.wait_for(10s) != std::future_status::ready) return R(std::in_place_index<1>, "a pagina nao respondeu");
  try {
    return futuro.get();
  } catch (const std::future_error&) {
    return R(std::in_place_index<1>, "a pagina nao respondeu");
  }
}

std::optional<std::string> PaginasQt::devtools(std::uint32_t id, bool abrir) {
  auto v = vista(id);
  if (!v) return paginas::texto_nao_existe(id);
  app_.no_principal([v, abrir] {
    if (v) v->inspetor()->mostrar_janela(abrir);
  });
  return std::nullopt;
}

}  // namespace base
