#include "paginas_qt.h"

#include <malloc.h>

#include <QApplication>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QTimer>
#include <QNetworkCookie>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include "app.h"
#include "inspetor.h"
#include "janela.h"
#include "contexto.h"
#include "dados.h"
#include "hub.h"
#include "pastas.h"

namespace base {
namespace {

using namespace std::chrono_literals;
using paginas::Imagem;

// Answers `feito` exactly once: with what the engine gives, or "a pagina nao
// respondeu" after 10 s, or as soon as the page (`dono`) goes away.
template <class T>
paginas::Paginas::Retorno<T> com_prazo(QObject* dono, paginas::Paginas::Retorno<T> feito) {
  auto unico = std::make_shared<paginas::Paginas::Retorno<T>>(std::move(feito));
  auto responder = [unico](lib::Resultado<T> r) {
    if (!*unico) return;
    auto f = std::move(*unico);
    *unico = nullptr;
    f(std::move(r));
  };
  auto* prazo = new QTimer(dono);
  prazo->setSingleShot(true);
  QObject::connect(prazo, &QTimer::timeout, prazo, &QObject::deleteLater);
  QObject::connect(prazo, &QObject::destroyed, [responder] { responder(lib::falha("a pagina nao respondeu")); });
  prazo->start(10s);
  QPointer<QTimer> p(prazo);
  return [responder, p](lib::Resultado<T> r) {
    responder(std::move(r));
    if (p) p->deleteLater();
  };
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

// What the periodic probes read of a page (its address, playing media,
// favicons, theme colour) changes only when the page does something: a
// script in the probes' own world says so, once until a probe reads the page
// again (a probe sets __lumerideAvisado to false), as a console message the
// engine hands to this process. The address and the audio are told by the
// engine itself. Pages cannot reach this world; one that prints the same
// message only earns itself a probe at the next tick.
const QString SCRIPT_MUDANCAS = QStringLiteral("lumeride-mudancas");
const QString AVISO_MUDANCA = QStringLiteral("lumeride:mudou");
const char* const JS_MUDANCAS = R"JS((() => {
  const avisar = () => {
    if (globalThis.__lumerideAvisado) return;
    globalThis.__lumerideAvisado = true;
    console.debug('lumeride:mudou');
  };
  const NOMES = /^(LINK|META|VIDEO|AUDIO)$/;
  const conta = (n) => n.nodeType === 1 && (NOMES.test(n.nodeName) ||
    (n.firstElementChild !== null && n.querySelector('link, meta, video, audio') !== null));
  new MutationObserver((registros) => {
    // Already told: nothing to look for until a probe reads the page again.
    if (globalThis.__lumerideAvisado) return;
    for (const r of registros) {
      if (r.type === 'attributes' ? NOMES.test(r.target.nodeName)
        : Array.prototype.some.call(r.addedNodes, conta) || Array.prototype.some.call(r.removedNodes, conta)) {
        avisar();
        return;
      }
    }
  }).observe(document, { subtree: true, childList: true, attributes: true,
    attributeFilter: ['rel', 'href', 'name', 'content', 'media', 'muted'] });
  for (const tipo of ['play', 'playing', 'pause', 'ended', 'volumechange', 'emptied']) {
    document.addEventListener(tipo, avisar, true);
  }
  // A theme colour may hang on the colour scheme.
  matchMedia('(prefers-color-scheme: dark)').addEventListener('change', avisar);
})())JS";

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
    // No native popup ever opens; an http(s) one is handed to the interface
    // when the user asked for it. The engine blocks script popups without a
    // gesture (JavascriptCanOpenWindows off) and lets one through per
    // gesture; the page's count of inputs keeps it so on every way in.
    if (!pedido.isUserInitiated() || !tomar_gesto()) return;
    if (auto url = paginas::ao_abrir_janela(pedido.requestedUrl().toString(QUrl::FullyEncoded).toStdString()))
      emitir_pagina(app_, paginas::evento(id_, "nova-janela", *url));
  });
  const auto mudou = [this] { emitir_pagina(app_, paginas::evento(id_, "mudou")); };
  // The new address goes with it: a step within the document (a fragment,
  // the history API, back or forward between such entries) loads nothing, so
  // no other event tells the interface where the page now is.
  connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& u) {
    emitir_pagina(app_, paginas::evento(id_, "mudou", u.toString(QUrl::FullyEncoded).toStdString()));
  });
  connect(this, &QWebEnginePage::recentlyAudibleChanged, this, mudou);
  connect(this, &QWebEnginePage::iconUrlChanged, this, mudou);
  QWebEngineScript s;
  s.setName(SCRIPT_MUDANCAS);
  s.setWorldId(QWebEngineScript::ApplicationWorld);
  s.setInjectionPoint(QWebEngineScript::DocumentCreation);
  s.setRunsOnSubFrames(false);
  s.setSourceCode(QString::fromUtf8(JS_MUDANCAS));
  scripts().insert(s);
}

void PaginaWeb::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel nivel, const QString& mensagem, int linha,
                                         const QString& origem) {
  if (mensagem == AVISO_MUDANCA && origem == QLatin1String("userscript:") + SCRIPT_MUDANCAS) {
    emitir_pagina(app_, paginas::evento(id_, "mudou"));
    return;
  }
  QWebEnginePage::javaScriptConsoleMessage(nivel, mensagem, linha, origem);
}

bool PaginaWeb::acceptNavigationRequest(const QUrl& url, NavigationType, bool principal) {
  const std::string texto = url.toString(QUrl::FullyEncoded).toStdString();
  // The hub's rule is about where the hub page itself goes; its frames follow
  // the ordinary rule. The engine does not tell whether a navigation came
  // from the user: a script may start any number, so only one per input
  // becomes a window.
  const auto d = paginas::ao_navegar(hub_ && principal, texto);
  if (d.nova_janela && tomar_gesto()) emitir_pagina(app_, paginas::evento(id_, "nova-janela", *d.nova_janela));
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
    : QWebEngineView(pai), id_(id), app_(app), pagina_(new PaginaWeb(perfil_paginas(hub), id, hub, app, this)) {
  setObjectName(QStringLiteral("p%1").arg(id));
  setPage(pagina_);
  pagina_->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  pagina_->settings()->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
}

VistaPagina::~VistaPagina() { *viva_ = false; }

// The user's input goes to the widget the engine renders into, a child of
// the view that the engine may replace.
void VistaPagina::childEvent(QChildEvent* e) {
  if (e->added() && e->child()->isWidgetType()) e->child()->installEventFilter(this);
  // Fully made by the time it is polished: the widget the page renders into.
  if (e->polished())
    if (auto* q = qobject_cast<QQuickWidget*>(e->child()); q && q->quickWindow() != janela_rapida_.data()) {
      janela_rapida_ = q->quickWindow();
      connect(q->quickWindow(), &QQuickWindow::afterRendering, this, &VistaPagina::ao_renderizar);
      ao_renderizar();
    }
  QWebEngineView::childEvent(e);
}

void VistaPagina::ao_renderizar() {
  if (capturando_ || pintou_) return;
  pintou_ = true;
  // Told after the render, not in the middle of it.
  QTimer::singleShot(0, this, [this] { emitir_pagina(app_, paginas::evento(id_, "pintou")); });
}

QImage VistaPagina::capturar() {
  capturando_ = true;
  QImage img = grab().toImage();
  capturando_ = false;
  pintou_ = false;
  return img;
}

bool VistaPagina::eventFilter(QObject* o, QEvent* e) {
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:  // the second press of a double click
    case QEvent::TouchBegin:
      pagina_->entrada_do_usuario();
      break;
    case QEvent::KeyPress:
      if (!static_cast<QKeyEvent*>(e)->isAutoRepeat()) pagina_->entrada_do_usuario();
      break;
    default:
      break;
  }
  return QWebEngineView::eventFilter(o, e);
}

Inspetor* VistaPagina::inspetor() {
  if (!inspetor_) inspetor_ = new Inspetor(pagina_);
  return inspetor_;
}

// --- PaginasQt -----------------------------------------------------------------

PaginasQt::PaginasQt(lib::App& app) : app_(app) {
  devolver_memoria_ = new QTimer(qApp);
  devolver_memoria_->setSingleShot(true);
  devolver_memoria_->setInterval(DEVOLVER_MEMORIA_MS);
  QObject::connect(devolver_memoria_, &QTimer::timeout, qApp, [] { malloc_trim(0); });
  // "foco": the keyboard focus entered a page's view.
  QObject::connect(qApp, &QApplication::focusChanged, qApp, [this](QWidget*, QWidget* agora) {
    for (QWidget* w = agora; w; w = w->parentWidget())
      if (auto* v = qobject_cast<VistaPagina*>(w)) {
        emitir_pagina(app_, paginas::evento(v->id(), "foco"));
        return;
      }
  });
}

VistaPagina* PaginasQt::vista(std::uint32_t id) {
  auto it = tabela_.find(id);
  return it == tabela_.end() ? nullptr : it->second.vista.data();
}

lib::Resultado<std::uint32_t> PaginasQt::criar(const paginas::UrlValidada& url, paginas::Retangulo r) {
  const bool hub = hub::mesma_origem(url.texto);
  const std::uint32_t id = proximo_++;
  if (!principal_ || !principal_->ui()) return lib::falha("janela principal fechada");
  auto* v = new VistaPagina(id, hub, app_, principal_->area());
  tabela_[id] = Entrada{v, 1.0, Colocacao{r, 1.0, false}, std::nullopt, -1, false, {}};
  dar_geometria(tabela_[id], r, false);
  v->stackUnder(principal_->ui());  // starts out of sight, but rendered
  v->show();
  if (hub) cookie_token(v->page()->profile());
  v->load(qurl(url));
  QObject::connect(v->page(), &QWebEnginePage::contentsSizeChanged, v, [this, id] { assentou(id); });
  return id;
}

lib::Resultado<> PaginasQt::posicionar(std::uint32_t id, paginas::Retangulo r, double zoom, bool visivel) {
  auto it = tabela_.find(id);
  if (it == tabela_.end() || !it->second.vista) return lib::falha("pagina nao existe");
  Entrada& e = it->second;
  const Colocacao c{r, zoom, visivel};
  // The newest placement wins; one that changes nothing costs nothing.
  if (e.pendente ? *e.pendente == c : e.aplicada == c) return {};
  e.pendente = c;
  marcar_aplicacao();
  return {};
}

void PaginasQt::marcar_aplicacao() {
  if (aplicacao_marcada_) return;
  // Paced (see paginas::Ritmo): what arrives in between only replaces the
  // waiting rectangle.
  aplicacao_marcada_ = true;
  if (!relogio_.isValid()) relogio_.start();
  const qint64 agora = relogio_.elapsed();
  const qint64 espera = ultima_aplicacao_ < 0 ? 0 : ritmo_.espera(agora - ultima_aplicacao_);
  devida_ = agora + espera;
  QTimer::singleShot(static_cast<int>(espera), Qt::PreciseTimer, qApp, [this] {
    aplicacao_marcada_ = false;
    ultima_aplicacao_ = relogio_.elapsed();
    ritmo_.aplicado(ultima_aplicacao_ - devida_);
    aplicar_pendentes();
  });
}

void PaginasQt::aplicar_pendentes() {
  if (!relogio_.isValid()) relogio_.start();
  const qint64 agora = relogio_.elapsed();
  bool esperando = false;
  for (auto& [id, e] : tabela_) {
    if (!e.pendente || !e.vista) continue;
    const Colocacao& c = *e.pendente;
    // In whole pixels as the engine is given them: a page cut to its
    // largest keeps its size however its element grows.
    const auto d = paginas::colocacao_desenhavel(c.r, c.visivel, escala());
    const bool novo_tamanho = !e.aplicada || d.largura != e.desenhada.largura || d.altura != e.desenhada.altura ||
                              muda_zoom(e, c);
    // At most one new size in flight per page: the engine lays the page out
    // and paints it again for each, and when sizes come faster than it can,
    // the ones in between are only work. Moves alone cost it nothing.
    if (novo_tamanho && e.em_voo_desde >= 0 && agora - e.em_voo_desde < EM_VOO_MAXIMO_MS) {
      esperando = true;
      continue;
    }
    const Colocacao colocacao = c;
    e.pendente.reset();
    aplicar(e, colocacao);
    if (novo_tamanho) e.em_voo_desde = agora;
  }
  if (esperando) marcar_aplicacao();
}

// The engine's zoom is set only for a change it would show.
bool PaginasQt::muda_zoom(const Entrada& e, const Colocacao& c) { return std::abs(c.zoom - e.zoom) > 0.005; }

void PaginasQt::assentou(std::uint32_t id) {
  auto it = tabela_.find(id);
  if (it == tabela_.end() || it->second.em_voo_desde < 0) return;
  it->second.em_voo_desde = -1;
  if (it->second.pendente) marcar_aplicacao();
}

void PaginasQt::aplicar(Entrada& e, const Colocacao& c) {
  VistaPagina* v = e.vista;
  if (muda_zoom(e, c)) {
    v->setZoomFactor(std::max(0.25, c.zoom));  // the engine's lowest zoom
    e.zoom = c.zoom;
  }
  const bool estava_visivel = e.desenhada.visivel;
  const bool visivel = dar_geometria(e, c.r, c.visivel).visivel;
  if (visivel) {
    // Already above `ui`: raising again would only repaint. Visible pages
    // never overlap (a covered page is reported hidden), so their order
    // among themselves does not show.
    if (!estava_visivel) v->raise();
  } else if (estava_visivel) {
    const bool tinha_foco = v->hasFocus() || v->isAncestorOf(QApplication::focusWidget());
    v->stackUnder(principal_->ui());
    if (tinha_foco) principal_->ui()->setFocus();
  }
  e.aplicada = c;
}

paginas::Desenhavel PaginasQt::dar_geometria(Entrada& e, paginas::Retangulo r, bool visivel) {
  const double k = escala();
  const auto d = paginas::colocacao_desenhavel(r, visivel, k);
  e.vista->setGeometry(d.x, d.y, d.largura, d.altura);
  e.desenhada = d;
  if (d.cortada && !e.corte_avisado) {
    // Once a page: an element that stays that large is placed on every frame.
    e.corte_avisado = true;
    dados::registrar("main", "pagina-grande-demais",
                     {{"id", e.vista->id()}, {"w", r.w}, {"h", r.h}, {"lado_maximo", paginas::lado_maximo(k)}});
  }
  return d;
}

lib::Resultado<> PaginasQt::focar(std::uint32_t id) {
  auto* v = vista(id);
  if (!v) return lib::falha(paginas::texto_nao_existe(id));
  if (!v->window()->isActiveWindow()) v->window()->activateWindow();
  v->setFocus(Qt::OtherFocusReason);
  return {};
}

lib::Resultado<> PaginasQt::recarregar(std::uint32_t id) {
  auto* v = vista(id);
  if (!v) return lib::falha(paginas::texto_nao_existe(id));
  v->reload();
  return {};
}

lib::Resultado<> PaginasQt::navegar(std::uint32_t id, const paginas::UrlValidada& url) {
  auto* v = vista(id);
  if (!v) return lib::falha(paginas::texto_nao_existe(id));
  v->load(qurl(url));
  return {};
}

void PaginasQt::fechar(std::uint32_t id) {
  auto it = tabela_.find(id);
  if (it == tabela_.end()) return;
  QPointer<VistaPagina> v = it->second.vista;
  tabela_.erase(it);
  if (!v) return;
  if (v->hasFocus() || v->isAncestorOf(QApplication::focusWidget())) principal_->ui()->setFocus();
  v->hide();
  v->deleteLater();
  devolver_memoria_->start();
}

void PaginasQt::fechar_abertas() {
  std::vector<std::uint32_t> ids;
  for (const auto& [id, e] : tabela_) ids.push_back(id);
  for (auto id : ids) fechar(id);
}

void PaginasQt::fechar_todas() {
  for (auto& [id, e] : tabela_) delete e.vista.data();
  tabela_.clear();
}

lib::Resultado<Imagem> PaginasQt::capturar(std::uint32_t id) {
  auto it = tabela_.find(id);
  if (it == tabela_.end() || !it->second.vista) return lib::falha(paginas::texto_nao_existe(id));
  aplicar_pendentes();  // the capture shows the page where it was last put
  return para_imagem(it->second.vista->capturar());
}

lib::Resultado<Imagem> PaginasQt::capturar_ui() {
  if (!principal_ || !principal_->ui()) return lib::falha("print demorou");
  return para_imagem(principal_->ui()->grab().toImage());
}

double PaginasQt::escala() { return principal_ ? principal_->devicePixelRatioF() : 1.0; }

void PaginasQt::definir_principal(Principal* p) {
  principal_ = p;
  if (!p) return;
  // Another screen or scale: every page is given its place again, so a
  // side that no longer fits the engine's texture is cut at once.
  QObject::connect(p, &Principal::escala_mudou, qApp, [this] {
    for (auto& [id, e] : tabela_)
      if (e.vista && e.aplicada && !e.pendente) e.pendente = e.aplicada;
    marcar_aplicacao();
  });
}

void PaginasQt::avaliar(std::uint32_t id, const std::string& js, Retorno<std::string> feito) {
  auto* v = vista(id);
  if (!v) return feito(lib::falha(paginas::texto_nao_existe(id)));
  auto responder = com_prazo(v, std::move(feito));
  auto viva = v->viva();
  // Run apart from the page's own scripts: its policy cannot stop ours.
  v->page()->runJavaScript(QString::fromStdString(js), QWebEngineScript::ApplicationWorld,
                           [viva, responder](const QVariant& r) {
                             if (!*viva) return;  // a page going away answers through its deadline
                             // "[value]": the value's JSON text inside
                             const std::string lista =
                                 QJsonDocument::fromVariant(QVariantList{r}).toJson(QJsonDocument::Compact).toStdString();
                             responder(lista.substr(1, lista.size() - 2));
                           });
}

void PaginasQt::cdp(std::uint32_t id, const std::string& metodo, const std::string& params,
                    Retorno<std::string> feito) {
  auto* v = vista(id);
  if (!v) return feito(lib::falha(paginas::texto_nao_existe(id)));
  v->inspetor()->chamar(metodo, params, com_prazo(v, std::move(feito)));
}

lib::Resultado<> PaginasQt::devtools(std::uint32_t id, bool abrir) {
  auto* v = vista(id);
  if (!v) return lib::falha(paginas::texto_nao_existe(id));
  v->inspetor()->mostrar_janela(abrir);
  return {};
}

}  // namespace base
