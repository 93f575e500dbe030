/*
 * Shows desktop notifications through the session bus and passes the user's actions on them to
 * avisos::acionado. mostrar returns the server's bus name with the number it assigned, and
 * acionado later reports the same kind of pair, so an action can be matched to its notification.
 * ligar must have subscribed for actions to arrive. mostrar makes two blocking calls, each waiting
 * up to 10 seconds.
 */
#include "notificacoes.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include "avisos.h"

namespace base {

namespace {

const QString SERVICO = QStringLiteral("org.freedesktop.Notifications");
const QString CAMINHO = QStringLiteral("/org/freedesktop/Notifications");
const QString INTERFACE = QStringLiteral("org.freedesktop.Notifications");
constexpr int LIMITE_MS = 10000;

std::string texto_do_erro(const QDBusError& e) {
  if (!e.isValid()) return "sem resposta do servidor de notificacoes";
  if (e.message().isEmpty()) return e.name().toStdString();
  return (e.message() + QStringLiteral(" (") + e.name() + QStringLiteral(")")).toStdString();
}

std::string texto_do_erro(const QDBusMessage& m) {
  if (m.type() == QDBusMessage::ErrorMessage) return texto_do_erro(QDBusError(m));
  return "resposta inesperada do servidor de notificacoes";
}

}  // namespace

Notificacoes::Notificacoes(lib::App& app, QObject* pai) : QObject(pai), app_(app) {}

void Notificacoes::ligar() {
  // A second subscription would deliver each action twice. A failed attempt leaves ligado_ false,
  // so the next call tries again.
  if (ligado_) return;
  ligado_ = QDBusConnection::sessionBus().connect(SERVICO, CAMINHO, INTERFACE, QStringLiteral("ActionInvoked"), this,
                                                  SLOT(acionado(uint, QString)));
}

lib::Resultado<lib::Notificacao> Notificacoes::mostrar(const std::string& titulo, const std::string& texto) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return lib::falha(texto_do_erro(bus.lastError()));

  const QDBusMessage capacidades =
      bus.call(QDBusMessage::createMethodCall(SERVICO, CAMINHO, INTERFACE, QStringLiteral("GetCapabilities")),
               QDBus::Block, LIMITE_MS);
  if (capacidades.type() != QDBusMessage::ReplyMessage) return lib::falha(texto_do_erro(capacidades));
  const bool marcacao =
      capacidades.arguments().value(0).toStringList().contains(QStringLiteral("body-markup"));

  QDBusMessage pedido = QDBusMessage::createMethodCall(SERVICO, CAMINHO, INTERFACE, QStringLiteral("Notify"));
  // A server that reads markup would take a "<" in the text as the start of a tag, so it is
  // escaped; one that does not would show the escapes literally, so it gets the plain text.
  const std::string corpo = marcacao ? avisos::escapar_marcacao(texto) : texto;
  QVariantMap dicas;
  dicas.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.halvex.lumeride"));
  // The order and types are fixed by the Notify call: 0u replaces no earlier notification, the
  // empty string names no icon, and -1 leaves the duration to the server. Actions come as key and
  // label pairs; "default" is the one for a click on the notification itself.
  pedido << QStringLiteral("Lumeride") << 0u << QString() << QString::fromStdString(titulo)
         << QString::fromStdString(corpo) << QStringList{QStringLiteral("default"), QStringLiteral("Abrir")} << dicas
         << -1;
  const QDBusMessage r = bus.call(pedido, QDBus::Block, LIMITE_MS);
  if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return lib::falha(texto_do_erro(r));
  return lib::Notificacao{r.service().toStdString(), r.arguments().first().toUInt()};
}

void Notificacoes::acionado(uint numero, const QString& acao) {
  // message() is only meaningful while a bus call is being delivered; a direct call passes an
  // empty server name.
  const QString servidor = calledFromDBus() ? message().service() : QString();
  avisos::acionado(app_, servidor.toStdString(), numero, acao.toStdString());
}

}  // namespace base
