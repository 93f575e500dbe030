#pragma once
// Desktop notifications over D-Bus (org.freedesktop.Notifications). A click
// is the server's ActionInvoked signal for the "default" action; it arrives
// on the main thread and goes to avisos::acionado.

#include <QDBusContext>
#include <QObject>
#include <QString>
#include <string>

#include "app.h"

namespace base {

class Notificacoes : public QObject, protected QDBusContext {
  Q_OBJECT
 public:
  explicit Notificacoes(lib::App& app, QObject* pai = nullptr);

  // Listens for clicks from now on; main thread, once is enough.
  void ligar();
  // Shows one notification; any thread. The title is plain text for every
  // server; the body is escaped for servers that read it as markup.
  lib::Resultado<lib::Notificacao> mostrar(const std::string& titulo, const std::string& texto);

 private slots:
  void acionado(uint numero, const QString& acao);

 private:
  lib::App& app_;
  bool ligado_ = false;
};

}  // namespace base
