/*
 * Turns SIGTERM, SIGINT and SIGHUP into an ordinary call from the Qt event loop, through a pipe
 * the handler writes to.
 */
#include "sinais.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace base {
namespace {

int canal[2] = {-1, -1};

void ao_sinal(int) {
  const char c = 1;
  [[maybe_unused]] auto n = ::write(canal[1], &c, 1);  // async-signal-safe
}

}  // namespace

void ao_pedido_de_termino(std::function<void()> acao) {
  if (::pipe2(canal, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* aviso = new QSocketNotifier(canal[0], QSocketNotifier::Read, qApp);
  QObject::connect(aviso, &QSocketNotifier::activated, qApp, [acao = std::move(acao)] {
    char buf[16];
    // Three signals already queued run the action once; the pipe is non-blocking, so the last read
    // fails instead of hanging.
    while (::read(canal[0], buf, sizeof buf) > 0) {
    }
    acao();
  });
  struct sigaction sa {};
  sa.sa_handler = ao_sinal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  // Comes last because the handler needs the pipe open.
  for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &sa, nullptr);
}

}  // namespace base
