// The Super-key hook's reader, through fake helpers that print a table of
// lines: which lines toggle the launcher, and what ends the reading.

#include <gtest/gtest.h>
#include <unistd.h>

#include "ambiente.h"
#include "app_falsa.h"
#include "falsos.h"
#include "sistema.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::size_t lancamentos(teste::AppFalsa& app) {
  std::lock_guard l(app.trava);
  std::size_t n = 0;
  for (const auto& [nome, payload] : app.eventos) {
    EXPECT_EQ(nome, "launcher");
    EXPECT_TRUE(payload.is_null());
    ++n;
  }
  return n;
}

// Whether this process still holds a descriptor of `alvo` ("pipe:[N]").
bool aberto_aqui(const std::string& alvo) {
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(e.path(), ec) == alvo) return true;
  }
  return false;
}

// Single quotes for sh.
std::string aspas(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

TEST(Winkey, TabelaDeLinhasPorUmAjudanteFalso) {
  struct Caso {
    std::string nome;
    std::string saida;  // as printf's format: octal escapes allowed
    std::size_t eventos;
  };
  const Caso casos[] = {
      {"SoWin", "win\\n", 1},
      {"LwinDown", "lwin down\\n", 1},
      {"Maiusculas", "WIN\\nWindows\\n", 0},
      {"Window", "window\\n", 1},
      {"Crlf", "rwin\\r\\n", 1},
      {"DuasNumaEscrita", "win\\nwin\\n", 2},
      {"OutrasLinhasIgnoradas", "\\nsuper\\nw i n\\nwin\\n", 1},
      {"UltimaSemQuebra", "win\\nwin", 2},
      {"NaoUtf8EncerraALeitura", "win\\n\\377\\nwin\\nwin\\n", 1},
      {"Utf8Valido", "ação win ✓\\n", 1},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    teste::PastaTemporaria pasta;
    teste::AppFalsa app;
    const fs::path fim = pasta / "fim";
    const fs::path args = pasta / "args";
    const fs::path saida = pasta / "saida";
    // Records its arguments and its output pipe, prints the case, and says when it is done.
    teste::executavel(pasta / "ajudante",
                      "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + aspas(args.string()) +
                          "\nsaida=$(readlink /proc/$$/fd/1)\necho \"$saida\" > " + aspas(saida.string()) +
                          "\nprintf '" + c.saida + "'\ntouch " + aspas(fim.string()) + "\n");
    sistema::iniciar_winkey(app, pasta / "ajudante");
    ASSERT_TRUE(teste::esperar_que([&] { return fs::exists(fim); }));
    // The reader lets go of the pipe when it stops reading: nothing comes after that.
    std::string pipe = teste::ler(saida);
    pipe = pipe.substr(0, pipe.find('\n'));
    ASSERT_TRUE(pipe.starts_with("pipe:")) << pipe;
    ASSERT_TRUE(teste::esperar_que([&] { return !aberto_aqui(pipe); })) << "the reader still reads";
    EXPECT_EQ(lancamentos(app), c.eventos);
    EXPECT_EQ(teste::ler(args), std::to_string(::getpid()) + "\n") << "the panel's pid, last and only";
  }
}

TEST(Winkey, SemAjudanteNadaAcontece) {
  teste::PastaTemporaria pasta;
  teste::AppFalsa app;
  sistema::iniciar_winkey(app, pasta / "nao-existe");
  teste::escrever(pasta / "nao-executavel", "#!/bin/sh\necho win\n");
  sistema::iniciar_winkey(app, pasta / "nao-executavel");
  // Neither start got as far as a helper, so no reader was left behind; a
  // helper run all the same would have its line read within this pause.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(lancamentos(app), 0u);
}

TEST(Winkey, LeitorTerminaQuandoOAjudanteSai) {
  int canal[2];
  ASSERT_EQ(::pipe(canal), 0);
  teste::AppFalsa app;
  std::thread leitor([&] { sistema::ler_winkey(app, canal[0]); });
  ASSERT_EQ(::write(canal[1], "win\nwi", 6), 6);
  ASSERT_EQ(::write(canal[1], "n\n", 2), 2);
  ::close(canal[1]);
  leitor.join();  // ends at the end of the output
  EXPECT_EQ(lancamentos(app), 2u);
}

}  // namespace
