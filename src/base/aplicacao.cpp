#include "aplicacao.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <future>

#include "alvos.h"
#include "dados.h"
#include "host.h"
#include "interface.h"
#include "janela.h"
#include "notificacoes.h"
#include "texto.h"

namespace base {

Aplicacao::Aplicacao()
    : paginas_(std::make_unique<PaginasQt>(*this)), notificacoes_(std::make_unique<Notificacoes>(*this)) {}

Aplicacao::~Aplicacao() = default;

void Aplicacao::definir_janela(Principal* p, Host* h) {
  principal_ = p;
  host_ = h;
  paginas_->definir_principal(p);
  // A page belongs to the interface's element that placed it: when the
  // interface loads again, nothing of the old one is left to close its pages.
  // Not on the load's start: that comes also for a navigation the interface
  // then refuses, and its document, elements and pages go on.
  if (auto* ui = p && p->ui() ? qobject_cast<PaginaUi*>(p->ui()->page()) : nullptr)
    QObject::connect(ui, &PaginaUi::recarregando, p, [this] {
      paginas_->fechar_abertas();
      // The new interface tells its windows again; until then nothing is dropped.
      hub::alvos().esquecer();
    });
}

bool Aplicacao::em_tarefa(std::function<void()> trabalho) { return pool_.enviar(std::move(trabalho)); }

void Aplicacao::no_principal(std::function<void()> trabalho) {
  QMetaObject::invokeMethod(qApp, std::move(trabalho), Qt::QueuedConnection);
}

void Aplicacao::emitir(std::string_view evento, const nlohmann::json& payload) {
  const QString nome = QString::fromUtf8(evento.data(), static_cast<qsizetype>(evento.size()));
  const QString texto = QString::fromStdString(texto::json_compacto(payload));
  no_principal([this, nome, texto] {
    if (host_) emit host_->evento(nome, texto);
  });
}

void Aplicacao::emitir_do_hub(const std::string& texto, std::uint64_t numero) {
  // Converted here, on the stream's thread; the main thread only hands it on.
  const QString t = QString::fromUtf8(texto.data(), static_cast<qsizetype>(texto.size()));
  no_principal([this, t, numero] {
    if (host_) emit host_->eventoDoHub(t, static_cast<double>(numero));
  });
}

void Aplicacao::sair(int codigo) {
  no_principal([this, codigo] {
    // Leave through the event loop a moment later, so the caller's answer is
    // delivered to the interface first.
    auto sai = [codigo] { QTimer::singleShot(50, qApp, [codigo] { QCoreApplication::exit(codigo); }); };
    QWebEngineView* ui = principal_ ? principal_->ui() : nullptr;
    if (!ui) return sai();
    // What the interface holds goes to the file first (a note typed into a
    // moment ago, its save still put off), written after the saves it sent
    // before; an interface that does not answer soon keeps no one waiting.
    auto feito = std::make_shared<bool>(false);
    auto uma_vez = [feito, sai] {
      if (!std::exchange(*feito, true)) sai();
    };
    ui->page()->runJavaScript(
        QStringLiteral("typeof window.__lumerideAntesDeSair === 'function' ? window.__lumerideAntesDeSair() : ''"),
        [this, uma_vez](const QVariant& v) {
          const QByteArray texto = v.toString().toUtf8();
          auto valor = dados::json::parse(texto.begin(), texto.end(), nullptr, false);
          // The program leaves once it is written (its pool is not waited for at the end).
          if (!texto.isEmpty() && valor.is_object() &&
              ordem_.enviar([this, valor = std::move(valor), uma_vez] {
                if (auto r = dados::gravar_json(dados::pasta() / "layout.json", valor); !r) {
                  dados::registrar("main", "erro", {{"msg", "layout.json nao gravado ao sair: " + r.erro()}});
                }
                no_principal(uma_vez);
              })) {
            return;
          }
          uma_vez();
        });
    QTimer::singleShot(5000, qApp, uma_vez);
  });
}

void Aplicacao::reiniciar() {
  reiniciar_ = true;
  sair(0);
}

lib::Resultado<> Aplicacao::tela_cheia() {
  if (!principal_) return lib::falha("sem janela");
  return principal_->alternar_tela_cheia();
}

template <typename R>
std::optional<R> Aplicacao::no_principal_esperando(std::function<R()> f, std::chrono::milliseconds limite) {
  if (std::this_thread::get_id() == thread_principal_) return f();
  auto promessa = std::make_shared<std::promise<R>>();
  auto futuro = promessa->get_future();
  {
    std::lock_guard l(trava_laco_);
    if (laco_encerrado_) return std::nullopt;
    no_principal([promessa, f] { promessa->set_value(f()); });
  }
  if (futuro.wait_for(limite) != std::future_status::ready) return std::nullopt;
  try {
    return futuro.get();
  } catch (const std::future_error&) {
    return std::nullopt;  // dropped with the event loop's queue
  }
}

std::optional<std::string> Aplicacao::ler_clipboard() {
  return no_principal_esperando<std::optional<std::string>>([]() -> std::optional<std::string> {
           const QMimeData* m = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
           if (!m || !m->hasText()) return std::nullopt;
           return m->text().toStdString();
         })
      .value_or(std::nullopt);
}

bool Aplicacao::escrever_clipboard(const std::string& texto) {
  const QString t = QString::fromStdString(texto);
  return no_principal_esperando<bool>([t] {
           QClipboard* c = QGuiApplication::clipboard();
           c->setText(t, QClipboard::Clipboard);
           return c->ownsClipboard();
         })
      .value_or(false);
}

void Aplicacao::levantar_janela() {
  if (!principal_) return;
  if (principal_->isMinimized()) principal_->setWindowState(principal_->windowState() & ~Qt::WindowMinimized);
  principal_->show();
  principal_->raise();
  principal_->activateWindow();
}

lib::Resultado<lib::Notificacao> Aplicacao::notificar(const std::string& titulo, const std::string& texto) {
  // Clicks are listened for before the first notification can be clicked.
  no_principal_esperando<bool>([this] {
    notificacoes_->ligar();
    return true;
  });
  return notificacoes_->mostrar(titulo, texto);
}

void Aplicacao::fechar_janelas() {
  paginas_->fechar_todas();
  delete principal_;  // with `ui`, its page and the host
  principal_ = nullptr;
  host_ = nullptr;
  paginas_->definir_principal(nullptr);
}

void Aplicacao::ao_sair() {
  {
    std::lock_guard l(trava_laco_);
    laco_encerrado_ = true;
  }
  if (saindo_.exchange(true)) return;
  apps::parar_todos(processos_);
  locais::parar(locais_);
}

// The dialogs of commands are shown with open(), never waited for here: the
// user may take minutes, and the main thread goes on meanwhile.
void Aplicacao::escolher_arquivo(lib::PedidoDeArquivo pedido,
                                 std::function<void(std::optional<std::filesystem::path>)> escolhido) {
  no_principal([this, pedido = std::move(pedido), escolhido = std::move(escolhido)] {
    QStringList padroes;
    for (const auto& e : pedido.extensoes) padroes << "*." + QString::fromStdString(e);
    auto* dialogo = new QFileDialog(principal_, QString::fromStdString(pedido.titulo));
    dialogo->setAcceptMode(QFileDialog::AcceptOpen);
    dialogo->setFileMode(QFileDialog::ExistingFile);
    dialogo->setNameFilter(QString::fromStdString(pedido.nome_do_filtro) + " (" + padroes.join(' ') + ")");
    dialogo->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialogo, &QFileDialog::finished, dialogo, [dialogo, escolhido](int r) {
      const QStringList arquivos = dialogo->selectedFiles();
      if (r != QDialog::Accepted || arquivos.isEmpty()) return escolhido(std::nullopt);
      escolhido(std::filesystem::path(QFile::encodeName(arquivos.first()).toStdString()));
    });
    dialogo->open();
  });
}

void Aplicacao::confirmar(std::string titulo, std::string texto, std::function<void(bool)> respondido) {
  no_principal([this, titulo = std::move(titulo), texto = std::move(texto), respondido = std::move(respondido)] {
    auto* caixa =
        caixa_de_mensagem(true, QString::fromStdString(titulo), QString::fromStdString(texto), principal_);
    QObject::connect(caixa, &QMessageBox::finished, caixa,
                     [caixa, respondido](int) { respondido(ok_escolhido(caixa)); });
    caixa->open();
  });
}

}  // namespace base
