#include "console.h"

#include <array>
#include <cstdlib>
#include <string_view>

#include "processos.h"

namespace plataforma {
namespace {

// How a terminal emulator takes a title and the command that follows.
struct Forma {
  std::string_view nome;
  std::string_view opcao_titulo;  // the title follows as its own argument
  std::string_view opcao_comando; // empty: the command follows directly
};

// x-terminal-emulator and xterm first; the rest in no particular order.
constexpr std::array<Forma, 10> CONHECIDOS = {{
    {"x-terminal-emulator", "-T", "-e"},
    {"xterm", "-T", "-e"},
    {"gnome-terminal", "--title", "--"},
    {"konsole", "-p", "-e"},  // konsole's title is a profile property
    {"xfce4-terminal", "-T", "-x"},
    {"mate-terminal", "-t", "-x"},
    {"terminator", "-T", "-x"},
    {"alacritty", "-T", "-e"},
    {"kitty", "-T", ""},
    {"urxvt", "-T", "-e"},
}};

std::vector<std::string> linha(const std::filesystem::path& programa, const Forma& f, const std::string& titulo) {
  std::vector<std::string> r{programa.string(), std::string(f.opcao_titulo)};
  r.push_back(f.nome == "konsole" ? "tabtitle=" + titulo : titulo);
  if (!f.opcao_comando.empty()) r.emplace_back(f.opcao_comando);
  return r;
}

const Forma* forma_de(std::string_view nome) {
  for (const auto& f : CONHECIDOS)
    if (f.nome == nome) return &f;
  return nullptr;
}

// After the command, whatever its end: an interactive shell in its place.
constexpr std::string_view FINAL = R"(
if [ -n "${SHELL:-}" ] && [ -x "$SHELL" ]; then exec "$SHELL" -i; fi
exec /bin/sh -i)";

}  // namespace

std::optional<std::vector<std::string>> terminal(const std::string& titulo) {
  if (const char* t = std::getenv("TERMINAL"); t && *t) {
    if (const auto p = localizar_programa(t)) {
      const Forma* f = forma_de(p->filename().string());
      return linha(*p, f ? *f : CONHECIDOS[1], titulo);
    }
  }
  for (const auto& f : CONHECIDOS)
    if (const auto p = localizar_programa(std::string(f.nome))) return linha(*p, f, titulo);
  return std::nullopt;
}

lib::Resultado<> abrir_console(const std::string& titulo, const std::string& script,
                               const std::vector<std::string>& valores,
                               const std::optional<std::filesystem::path>& pasta) {
  auto argv = terminal(titulo);
  if (!argv) return lib::falha("nenhum emulador de terminal encontrado (defina TERMINAL)");
  // Ctrl-C ends the command, not the console: the shell ignores it while the
  // command runs (its children get it as usual).
  argv->insert(argv->end(), {"/bin/sh", "-c", "trap : INT\n" + script + std::string(FINAL), "sh"});
  argv->insert(argv->end(), valores.begin(), valores.end());
  PedidoFilho p;
  p.argv = std::move(*argv);
  p.pasta = pasta;
  return iniciar_solto(p);
}

}  // namespace plataforma
