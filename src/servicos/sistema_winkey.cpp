// The Super-key hook: a helper beside the program watches the keyboard and
// prints a line holding "win" for each lone tap of a Super key; a thread of
// the program turns those lines into `launcher` events for the interface.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "app.h"
#include "fio.h"
#include "pastas.h"
#include "processos.h"
#include "sistema.h"
#include "texto.h"

namespace sistema {

void iniciar_winkey(lib::App& app) {
  const auto pasta = plataforma::pasta_recursos();
  if (!pasta) return;
  iniciar_winkey(app, *pasta / AJUDANTE_WINKEY);
}

void iniciar_winkey(lib::App& app, const std::filesystem::path& ajudante) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(ajudante, ec)) return;
  int canal[2];
  if (::pipe2(canal, O_CLOEXEC) != 0) return;
  // Not the program's child and not ended with it: the helper ends by itself
  // once the process named by its last argument is gone, or once the read end
  // is closed (close-on-exec: a restart in place keeps the pid).
  plataforma::PedidoFilho p;
  p.argv = {ajudante.string(), std::to_string(::getpid())};
  // A detached start opens its output by name: the pipe's write end, named
  // through /proc.
  p.saida = "/proc/self/fd/" + std::to_string(canal[1]);
  const auto iniciado = plataforma::iniciar_solto(p);
  ::close(canal[1]);
  if (!iniciado) {
    ::close(canal[0]);
    return;
  }
  const int leitura = canal[0];
  lib::soltar([&app, leitura] { ler_winkey(app, leitura); });
}

void ler_winkey(lib::App& app, int saida) {
  // false ends the reading: a line that is not UTF-8.
  auto linha_pronta = [&app](std::string& linha) {
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    if (!texto::utf8_valido(linha)) return false;
    if (linha.find("win") != std::string::npos) app.emitir("launcher", nullptr);
    linha.clear();
    return true;
  };
  std::string linha;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(saida, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (n == 0) {
      // The output ended: a last line without its line feed still counts.
      if (!linha.empty()) linha_pronta(linha);
      break;
    }
    bool seguir = true;
    for (ssize_t i = 0; i < n && seguir; ++i) {
      if (buf[i] == '\n') seguir = linha_pronta(linha);
      else linha += buf[i];
    }
    if (!seguir) break;
  }
  ::close(saida);
}

}  // namespace sistema
