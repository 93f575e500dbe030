#pragma once
// The bridge host: the one object of the interface's WebChannel. Calls arrive
// as (sequence, command, arguments as JSON text), are checked against the
// permission set and the page's current origin, and go to the dispatcher; each
// is answered once: an answer given before `invoke` returns is its return
// value ("1" resolved or "0" rejected, then the value's JSON text), saving the
// channel a message and the call an event-loop turn; a later one goes through
// `resposta`, and "" is returned. Events to `ui` leave through `evento`.

#include <QObject>
#include <QString>
#include <string>

class QMessageBox;
class QWebEngineView;
class QWidget;

namespace lib { class App; }

namespace base {

// A window-modal message box, text shown literally, that deletes itself once
// closed: OK alone, or OK and Cancel for a question. Shown with open(), so no
// caller waits on it; `ok_escolhido` tells its answer once it has finished.
QMessageBox* caixa_de_mensagem(bool pergunta, const QString& titulo, const QString& texto, QWidget* pai);
bool ok_escolhido(QMessageBox* caixa);

class Host : public QObject {
  Q_OBJECT
 public:
  Host(lib::App& app, QWebEngineView* vista, QString rotulo, QObject* pai = nullptr);

  Q_INVOKABLE QString invoke(int sequencia, const QString& comando, const QString& argumentos);
  // Moves the frameless window: a press in the interface's top bar.
  Q_INVOKABLE void moverJanela();

 signals:
  void resposta(int sequencia, bool resolvida, const QString& valor);
  void evento(const QString& nome, const QString& payload);
  // An event of the hub's stream: its JSON text as it came (handed to the
  // page's `hub-evento` listeners without being parsed there twice) and its
  // number in the stream.
  void eventoDoHub(const QString& texto, double numero);

 private:
  void executar(int sequencia, const QString& comando, const QString& argumentos);
  void responder(int sequencia, bool resolvida, const std::string& valor_json);
  void chamada_do_host(int sequencia, const std::string& nome, const std::string& argumentos);

  // The call `invoke` is running, and its answer once given.
  struct EmCurso {
    int sequencia;
    QString resposta;
  };

  lib::App& app_;
  QWebEngineView* vista_;
  std::string rotulo_;
  EmCurso* em_curso_ = nullptr;
};

}  // namespace base
