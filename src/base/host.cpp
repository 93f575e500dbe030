/*
 * Takes each call of the interface page through a permission check, then answers it here if its
 * name contains '|', or parses its arguments and passes it to lib::despachar. Whatever the path,
 * the answer ends in Host::responder, which chooses between the return value of `invoke` and the
 * `resposta` signal by looking at em_curso_. Answers produced on another thread are queued to the
 * main thread before they touch that pointer.
 */
#include "host.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>
#include <QWindow>
#include <utility>

#include "app.h"
#include "esquemas.h"
#include "contexto.h"
#include "despacho.h"
#include "permissoes.h"
#include "texto.h"

namespace base {

Host::Host(lib::App& app, QWebEngineView* vista, QString rotulo, QObject* pai)
    : QObject(pai), app_(app), vista_(vista), rotulo_(rotulo.toStdString()) {}

void Host::responder(int sequencia, bool resolvida, const std::string& valor_json) {
  const QString valor = QString::fromUtf8(valor_json.data(), static_cast<qsizetype>(valor_json.size()));
  // Only the innermost running call can be answered by return value: while call 7 runs, (7, true,
  // "42") stores "142". An answer for an outer, suspended call finds another sequence here and
  // goes out as the signal. The leading flag makes the stored text non-empty even for an empty
  // value, so isEmpty() means "not answered yet".
  if (em_curso_ && em_curso_->sequencia == sequencia && em_curso_->resposta.isEmpty()) {
    em_curso_->resposta = QChar(resolvida ? u'1' : u'0') + valor;
    return;
  }
  emit resposta(sequencia, resolvida, valor);
}

QString Host::invoke(int sequencia, const QString& comando, const QString& argumentos) {
  // Calls may nest (a command that spins the event loop): each keeps its own.
  struct Vez {
    EmCurso*& atual;
    EmCurso* anterior;
    ~Vez() { atual = anterior; }
  };
  EmCurso esta{sequencia, {}};
  // std::exchange installs `esta` and hands back the outer call, which the destructor restores
  // however executar ends. Without that, em_curso_ would keep pointing at a stack object that is
  // gone.
  const Vez vez{em_curso_, std::exchange(em_curso_, &esta)};
  executar(sequencia, comando, argumentos);
  return esta.resposta;
}

void Host::executar(int sequencia, const QString& comando, const QString& argumentos) {
  const std::string nome = comando.toStdString();
  // Read anew for each call, since the page's address can change between calls; a host without a
  // view counts as a foreign origin.
  const bool propria = vista_ && origem_propria(vista_->page()->url());
  if (auto admitida = permissoes::conferir(nome, rotulo_, propria); !admitida) {
    responder(sequencia, false, texto::json_compacto(admitida.erro()));
    return;
  }
  if (nome.find('|') != std::string::npos) {
    chamada_do_host(sequencia, nome, argumentos.toStdString());
    return;
  }
  auto lidos = lib::ler_argumentos(nome, argumentos.toStdString());
  if (!lidos) {
    responder(sequencia, false, texto::json_compacto(lidos.erro()));
    return;
  }
  auto args = std::move(lidos).valor();
  // Answers may come from a task's thread: hand them to the main thread, and
  // drop them if the host is gone by then. On the main thread they go at once.
  QPointer<Host> eu(this);
  lib::Responder resp([eu, sequencia](bool resolvida, const lib::json& valor) {
    // Serialized before any queuing, because `valor` is a reference that need not outlive this
    // call.
    std::string texto_valor = texto::json_compacto(valor);
    if (QThread::currentThread() == qApp->thread()) {
      if (eu) eu->responder(sequencia, resolvida, texto_valor);
      return;
    }
    QMetaObject::invokeMethod(
        qApp, [eu, sequencia, resolvida, texto_valor = std::move(texto_valor)] {
          if (eu) eu->responder(sequencia, resolvida, texto_valor);
        },
        Qt::QueuedConnection);
  });
  lib::despachar(app_, nome, std::move(args), std::move(resp));
}

QMessageBox* caixa_de_mensagem(bool pergunta, const QString& titulo, const QString& texto, QWidget* pai) {
  auto* caixa = new QMessageBox(pergunta ? QMessageBox::Question : QMessageBox::Information, titulo, texto,
                                pergunta ? (QMessageBox::Ok | QMessageBox::Cancel) : QMessageBox::Ok, pai);
  caixa->setTextFormat(Qt::PlainText);
  caixa->setAttribute(Qt::WA_DeleteOnClose);
  return caixa;
}

// Qt treats a lone OK button as the escape button too, so pressing Escape in such a box counts as
// OK; with Cancel present it counts as Cancel.
bool ok_escolhido(QMessageBox* caixa) { return caixa->clickedButton() == caixa->button(QMessageBox::Ok); }

void Host::chamada_do_host(int sequencia, const std::string& nome, const std::string& argumentos) {
  auto lidos = lib::ler_argumentos(nome, argumentos);
  // Unlike in executar, arguments that fail to parse do not reject the call: they become an empty
  // object, and texto_de then gives "" for each key, as it does for a missing or non-string one.
  const auto args = lidos ? std::move(lidos).valor() : lib::json::object();
  const auto texto_de = [&](const char* chave) {
    return args.is_object() && args.contains(chave) && args[chave].is_string() ? args[chave].get<std::string>()
                                                                               : std::string();
  };
  if (nome == "dialogo|mensagem") {
    // alert and confirm of the page, as a window-modal box that answers later.
    const bool pergunta = texto_de("tipo") == "okcancel";
    auto* caixa = caixa_de_mensagem(
        pergunta, QString::fromStdString(texto_de("titulo").empty() ? "Lumeride" : texto_de("titulo")),
        QString::fromStdString(texto_de("mensagem")), vista_ ? vista_->window() : nullptr);
    QPointer<Host> eu(this);
    connect(caixa, &QMessageBox::finished, this, [eu, sequencia, caixa](int) {
      if (eu) eu->responder(sequencia, true, ok_escolhido(caixa) ? "true" : "false");
    });
    caixa->open();
    return;
  }
  const auto& p = contexto::pacote();
  if (nome == "app|nome") return responder(sequencia, true, texto::json_compacto(std::string(p.nome)));
  if (nome == "app|versao") return responder(sequencia, true, texto::json_compacto(std::string(p.versao_texto)));
  if (nome == "app|identificador")
    return responder(sequencia, true, texto::json_compacto(std::string(contexto::configuracao().identificador)));
  responder(sequencia, false, texto::json_compacto(lib::texto_nao_encontrado(nome)));
}

void Host::moverJanela() {
  // This method is invokable from the page without passing through permissoes::conferir, so it
  // tests the origin itself.
  if (!vista_ || !origem_propria(vista_->page()->url())) return;
  // windowHandle() is null until the native window exists.
  if (auto* janela = vista_->window()->windowHandle()) janela->startSystemMove();
}

}  // namespace base
