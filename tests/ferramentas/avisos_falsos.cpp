// A notification server for tests, on the session bus: it owns
// org.freedesktop.Notifications, prints one JSON line on standard output for
// each Notify call (and answers it with a new number), and reads commands on
// standard input:
//   capacidades a,b,c      what GetCapabilities answers from now on
//   acionar N ACAO         emits ActionInvoked(N, ACAO)
// It prints {"pronto":true} once it owns the name. Usage: avisos_falsos [capacidades]

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QStringList>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

const QString CAMINHO = QStringLiteral("/org/freedesktop/Notifications");
const QString INTERFACE = QStringLiteral("org.freedesktop.Notifications");

// One compact object per line, flushed at once: output to a pipe is block buffered, so a test
// waiting for the line would otherwise get it late.
void escrever(const QJsonObject& o) {
  std::fputs(QJsonDocument(o).toJson(QJsonDocument::Compact).constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class Servidor : public QDBusVirtualObject {
 public:
  QStringList capacidades;
  // Counts up from 1, since 0 is not a valid notification number in the protocol.
  uint proximo = 1;

  QString introspect(const QString&) const override {
    return QStringLiteral("<interface name=\"org.freedesktop.Notifications\"/>");
  }

  // Returning false leaves calls on other interfaces to QtDBus. For its own interface the answer
  // is true even for an unknown method, because the error reply has already been sent here.
  bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
    if (m.interface() != INTERFACE) return false;
    const QVariantList a = m.arguments();
    if (m.member() == QLatin1String("GetCapabilities")) {
      bus.send(m.createReply(QVariant(capacidades)));
    } else if (m.member() == QLatin1String("GetServerInformation")) {
      bus.send(m.createReply(QVariantList{QStringLiteral("falso"), QStringLiteral("testes"), QStringLiteral("1"),
                                          QStringLiteral("1.2")}));
    } else if (m.member() == QLatin1String("CloseNotification")) {
      bus.send(m.createReply());
    } else if (m.member() == QLatin1String("Notify") && a.size() == 8) {
      // A call that replaces another still takes the next number: after 1, a Notify with substitui
      // 1 is answered with 2. A Notify without exactly eight arguments ends in the error branch.
      const uint numero = proximo++;
      QJsonObject o;
      o["numero"] = static_cast<qint64>(numero);
      o["app"] = a[0].toString();
      o["substitui"] = static_cast<qint64>(a[1].toUInt());
      o["icone"] = a[2].toString();
      o["titulo"] = a[3].toString();
      o["texto"] = a[4].toString();
      o["acoes"] = QJsonArray::fromStringList(a[5].toStringList());
      // The hints arrive still marshalled as a D-Bus map, so they need qdbus_cast before they can
      // become JSON.
      o["dicas"] = QJsonObject::fromVariantMap(qdbus_cast<QVariantMap>(a[6]));
      o["expira"] = a[7].toInt();
      o["cliente"] = m.service();
      // Printed before the reply goes out, so the record is already there when the caller learns
      // its number.
      escrever(o);
      bus.send(m.createReply(QVariant(numero)));
    } else {
      bus.send(m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), m.member()));
    }
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  Servidor servidor;
  if (argc > 1) servidor.capacidades = QString::fromLocal8Bit(argv[1]).split(',', Qt::SkipEmptyParts);
  QDBusConnection bus = QDBusConnection::sessionBus();
  // The object goes first, so whoever sees the name owned finds something that answers.
  // Registering the name fails when another process holds it.
  if (!bus.isConnected() || !bus.registerVirtualObject(CAMINHO, &servidor) ||
      !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
    std::fprintf(stderr, "avisos_falsos: sem barramento ou nome ocupado\n");
    return 1;
  }
  QSocketNotifier entrada(0, QSocketNotifier::Read);
  std::string pendente;
  auto comando = [&](const QString& linha) {
    const QStringList p = linha.split(' ', Qt::SkipEmptyParts);
    if (!p.isEmpty() && p[0] == QLatin1String("capacidades")) {
      servidor.capacidades = p.size() > 1 ? p[1].split(',', Qt::SkipEmptyParts) : QStringList();
    } else if (p.size() == 3 && p[0] == QLatin1String("acionar")) {
      QDBusMessage s = QDBusMessage::createSignal(CAMINHO, INTERFACE, QStringLiteral("ActionInvoked"));
      s << p[1].toUInt() << p[2];
      bus.send(s);
    }
    // Echoed for every line, unknown ones too, after the command has run: a test can wait for it
    // before going on.
    escrever(QJsonObject{{"feito", linha}});
  };
  QObject::connect(&entrada, &QSocketNotifier::activated, [&] {
    char buf[4096];
    // Reads the descriptor directly, as stdio could keep lines in its own buffer where the
    // notifier does not see them. End of input ends the program.
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n <= 0) {
      QCoreApplication::quit();
      return;
    }
    pendente.append(buf, static_cast<std::size_t>(n));
    // One read may bring half a line or several. Whole lines run in order and the rest waits in
    // `pendente` for the next read.
    for (std::size_t fim; (fim = pendente.find('\n')) != std::string::npos;) {
      comando(QString::fromStdString(pendente.substr(0, fim)));
      pendente.erase(0, fim + 1);
    }
  });
  escrever(QJsonObject{{"pronto", true}});
  return app.exec();
}
