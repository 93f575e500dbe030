#pragma once
// Small fake programs put first on PATH for tests of the apps: a terminal
// emulator, docker and ssh. Each records its arguments, one file per call; the
// terminal then runs the command it was given, detached, as a real one would.
// Also: a command call through the dispatcher.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ambiente.h"
#include "app.h"
#include "despacho.h"

namespace teste {

inline void executavel(const std::filesystem::path& p, const std::string& texto) {
  escrever(p, texto);
  ::chmod(p.c_str(), 0755);
}

// Records "$@" NUL-separated into <registros>/<name>.<nanoseconds>.
inline const char* const GRAVAR = R"sh(#!/bin/sh
nome=$(basename "$0")
f="$LUMERIDE_TESTE_REGISTROS/$nome.$(date +%s%N)"
for a in "$@"; do printf '%s\0' "$a"; done > "$f.t"
mv "$f.t" "$f"
)sh";

class Falsos {
 public:
  // `nomes`: the fakes to put in place, first on PATH; a terminal runs the
  // command after its "-e". TERMINAL is unset and SHELL is /bin/sh.
  explicit Falsos(std::vector<std::string> nomes = {"x-terminal-emulator", "docker", "ssh"})
      : registros_(pasta_ / "registros"),
        var_registros_("LUMERIDE_TESTE_REGISTROS", registros_.string()),
        var_path_("PATH", (pasta_ / "bin").string() + ":" + std::getenv("PATH")),
        var_terminal_("TERMINAL", std::nullopt),
        var_shell_("SHELL", "/bin/sh") {
    std::filesystem::create_directories(registros_);
    for (const auto& n : nomes) adicionar(n);
  }

  void adicionar(const std::string& nome) {
    const bool terminal = nome.find("term") != std::string::npos || nome == "xterm" || nome == "kitty";
    executavel(pasta_ / "bin" / nome, std::string(GRAVAR) + (terminal ? TERMINAL : ""));
  }

  const std::filesystem::path& bin_dir() const { return bin_; }
  std::filesystem::path pasta() const { return pasta_.caminho(); }

  // The calls of one fake, oldest first, each as its argument list.
  std::vector<std::vector<std::string>> chamadas(const std::string& nome) const {
    std::vector<std::filesystem::path> arquivos;
    for (const auto& e : std::filesystem::directory_iterator(registros_)) {
      const auto n = e.path().filename().string();
      if (n.starts_with(nome + ".") && !n.ends_with(".t")) arquivos.push_back(e.path());
    }
    std::sort(arquivos.begin(), arquivos.end());
    std::vector<std::vector<std::string>> r;
    for (const auto& a : arquivos) {
      const std::string bytes = ler(a);
      std::vector<std::string> args;
      for (std::size_t i = 0; i < bytes.size();) {
        const auto fim = bytes.find('\0', i);
        args.push_back(bytes.substr(i, fim - i));
        i = fim + 1;
      }
      r.push_back(std::move(args));
    }
    return r;
  }

  // What the consoles printed.
  std::string saida_dos_consoles() const { return ler(registros_ / "consoles.out"); }

 private:
  // After recording: skip to "-e" and run the rest, detached, with no input,
  // so that the interactive shell at the end ends at once.
  static constexpr const char* TERMINAL = R"(
while [ $# -gt 0 ] && [ "$1" != -e ]; do shift; done
shift
"$@" < /dev/null >> "$LUMERIDE_TESTE_REGISTROS/consoles.out" 2>&1 &
)";

  PastaTemporaria pasta_;
  std::filesystem::path bin_ = pasta_ / "bin";
  std::filesystem::path registros_;
  Variavel var_registros_, var_path_, var_terminal_, var_shell_;
};

// One command call through the dispatcher: whether it resolved, and the value.
struct Chamada {
  bool ok = false;
  nlohmann::json valor;
};

inline Chamada chamar(lib::App& app, std::string_view nome, nlohmann::json args,
                      std::chrono::seconds limite = std::chrono::seconds(60)) {
  auto p = std::make_shared<std::promise<Chamada>>();
  auto f = p->get_future();
  lib::despachar(app, nome, std::move(args),
                 lib::Responder([p](bool ok, const nlohmann::json& v) { p->set_value({ok, v}); }));
  if (f.wait_for(limite) != std::future_status::ready) return {false, "sem resposta"};
  return f.get();
}

}  // namespace teste
