#include "inicio.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <pthread.h>
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "aplicacao.h"
#include "esquemas.h"
#include "host.h"
#include "interface.h"
#include "janela.h"
#include "sinais.h"
#include "clipboard.h"
#include "contexto.h"
#include "dados.h"
#include "fatal.h"
#include "fio.h"
#include "hub.h"
#include "locais.h"
#include "hub_ligacao.h"
#include "permissoes.h"
#include "processos.h"
#include "sistema.h"

namespace base {
namespace {

// What is fixed at build time, made ready once before the loop starts.
struct Contexto {
  contexto::Versao versao;
  std::vector<std::string> concedidos;
  QImage icone;
};

void* criar_contexto(void* destino) {
  auto* c = static_cast<Contexto*>(destino);
  try {
    const auto v = contexto::analisar_versao(contexto::pacote().versao_texto);
    if (!v) lib::fatal("versao invalida");
    c->versao = *v;
    c->concedidos = permissoes::concedidos();
    const auto png = contexto::icone_png();
    if (!c->icone.loadFromData(png.data(), static_cast<int>(png.size()), "PNG"))
      std::fprintf(stderr,
                   "lumeride: failed to load the default window icon from the application icon resource: "
                   "dados PNG invalidos\n");
    return destino;
  } catch (const std::exception&) {
    return nullptr;
  }
}

Contexto contexto_em_thread_de_8mib() {
  Contexto c;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024 * 1024);
  pthread_t t;
  if (pthread_create(&t, &attr, criar_contexto, &c) != 0) {
    std::fprintf(stderr, "lumeride: unable to create thread with 8MiB stack\n");
    std::exit(101);
  }
  pthread_attr_destroy(&attr);
  void* r = nullptr;
  pthread_join(t, &r);
  if (!r) {
    std::fprintf(stderr, "lumeride: o contexto da aplicacao falhou ao ser criado\n");
    std::exit(101);
  }
  return c;
}

// The remote-debugging port would expose `ui`, and through it every command,
// to every local process: it opens only on explicit request.
std::optional<std::string> porta_devtools() {
  ::unsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
  const char* p = std::getenv("LUMERIDE_DEVTOOLS_PORT");
  if (!p || !*p) return std::nullopt;
  ::setenv("QTWEBENGINE_REMOTE_DEBUGGING", p, 1);
  return std::string(p);
}

void configurar(Aplicacao& app, const Contexto& ctx, const std::optional<std::string>& devtools) {
  // The interface loads first: the engine starts its page process and
  // navigation on threads and processes of its own while the rest is set up
  // here. Its calls and requests are only read on later turns of the event
  // loop, when the hub settings and the window below are in place.
  Host* host = nullptr;
  auto* ui = criar_ui(app, nullptr, &host);

  hub::iniciar();
  // Closed until the local hub started below is seen listening: the interface
  // may ask before then, and the port may belong to another program.
  if (!hub::config().remoto) hub::armar_local();
  dados::registrar("main", "inicio",
                   {{"versao", std::string(contexto::pacote().versao_texto)}, {"hub", hub::config().url}});
  if (devtools)
    dados::registrar("main", "aviso-devtools",
                     {{"porta", *devtools}, {"msg", "porta de depuracao aberta a todo processo local"}});

  auto* principal = new Principal();
  if (!ctx.icone.isNull()) principal->setWindowIcon(QIcon(QPixmap::fromImage(ctx.icone)));
  principal->setAttribute(Qt::WA_DeleteOnClose, false);

  ui->setParent(principal->area());
  principal->definir_ui(ui);
  app.definir_janela(principal, host);
  ui->show();
  // Shown with `ui` already inside: the engine's view added to a window on
  // screen has the native window made again, and a window manager then
  // leaves the new one unmaximized.
  principal->mostrar_maximizada();
  principal->activateWindow();
  const double escala = principal->devicePixelRatioF();
  if (!std::isnormal(escala) || escala <= 0) lib::fatal("fator de escala invalido");
  ui->setFocus();

  // The long-running services, in this order, once the window and `ui` exist:
  // the local node processes, the hub event stream, the clipboard watcher, the
  // Super-key hook and the update check. They are started from a thread of
  // their own: starting processes takes the main thread for tens of
  // milliseconds, and the engine needs it right now to load the interface.
  app.locais().avisar = [app = &app](const std::string& motivo) { app->notificar("Lumeride", motivo); };
  lib::soltar([app = &app] {
    locais::iniciar(app->locais(), hub::config());  // the local hub and the device agent
    lib::soltar([app] { hub::eventos(*app); });  // the hub event stream
    lib::soltar([app] { clipboard::vigiar(*app, dados::pasta() / "historico-clipboard.json"); });
    sistema::iniciar_winkey(*app);  // the Super-key hook
    lib::soltar([app] { sistema::checar_update(*app); });  // the update check
  });
}

}  // namespace

int executar(int argc, char** argv) {
  // After a restart the children of the instance before (the engine's
  // processes, the watcher of ours) are this process's to reap.
  plataforma::colher_herdados();
  const auto devtools = porta_devtools();
  registrar_esquemas();
  const Contexto ctx = contexto_em_thread_de_8mib();

  QApplication::setApplicationName(QStringLiteral("Lumeride"));
  QApplication::setApplicationVersion(QString::fromUtf8(contexto::pacote().versao_texto.data()));
  QApplication qapp(argc, argv);
  qapp.setQuitOnLastWindowClosed(true);

  auto* app = new Aplicacao();  // lives as long as the process: tasks may still hold it
  QObject::connect(&qapp, &QCoreApplication::aboutToQuit, [app] { app->ao_sair(); });
  ao_pedido_de_termino([app] { app->sair(0); });

  QTimer::singleShot(0, &qapp, [&] {
    try {
      configurar(*app, ctx, devtools);
    } catch (const lib::ErroFatal& e) {
      std::fprintf(stderr, "lumeride: %s\n", e.what());
      std::_Exit(101);
    }
  });

  int codigo;
  try {
    codigo = qapp.exec();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lumeride: %s\n", e.what());
    std::_Exit(101);
  }
  app->ao_sair();
  app->fechar_janelas();
  if (app->reinicio_pedido()) {
    // Same program, same arguments, in this process's place, once its
    // children were stopped and the engine has shut down.
    // Nothing of this process may live on in the new one: descriptors left
    // open (the engine's sockets among them) would hold its ports and files.
    // They are marked to close at the exec rather than closed now: the
    // engine's threads run until then, and one finding its descriptor gone
    // aborts the process before the new one starts.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      // A kernel before 5.11: each descriptor marked by hand.
      const long fim = ::sysconf(_SC_OPEN_MAX);
      for (int fd = 3; fd < fim; ++fd) {
        const int f = ::fcntl(fd, F_GETFD);
        if (f >= 0) ::fcntl(fd, F_SETFD, f | FD_CLOEXEC);
      }
    }
    ::execv("/proc/self/exe", argv);
    std::perror("lumeride: reiniciar");
  }
  return codigo;
}

}  // namespace base
