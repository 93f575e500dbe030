#pragma once
// Test fixtures: a temporary folder, environment variables restored on exit,
// whole-file reads and writes, and waiting for a condition.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace teste {

class PastaTemporaria {
 public:
  PastaTemporaria();
  ~PastaTemporaria();
  PastaTemporaria(const PastaTemporaria&) = delete;
  PastaTemporaria& operator=(const PastaTemporaria&) = delete;
  const std::filesystem::path& caminho() const { return caminho_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return caminho_ / p; }

 private:
  std::filesystem::path caminho_;
};

// Sets (or, with nullopt, unsets) a variable for the life of the object.
class Variavel {
 public:
  Variavel(std::string nome, std::optional<std::string> valor);
  ~Variavel();
  Variavel(const Variavel&) = delete;
  Variavel& operator=(const Variavel&) = delete;

 private:
  std::string nome_;
  std::optional<std::string> antigo_;
};

// A temporary data folder named by LUMERIDE_DATA for the life of the object.
class PastaDados {
 public:
  PastaDados() : var_("LUMERIDE_DATA", pasta_.caminho().string()) {}
  const std::filesystem::path& caminho() const { return pasta_.caminho(); }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return pasta_ / p; }

 private:
  PastaTemporaria pasta_;
  Variavel var_;
};

std::string ler(const std::filesystem::path& p);

// The records of one event in the data folder's lumeride.log.
std::vector<nlohmann::json> log_de(const PastaDados& pasta, std::string_view ev);
// Every record of the lumeride.log in `pasta`, in order.
std::vector<nlohmann::json> registros(const std::filesystem::path& pasta);

// Whether a process exists and has not ended (a zombie has ended).
bool vivo(pid_t pid);
void escrever(const std::filesystem::path& p, const std::string& bytes);

// Whether `cond` became true within `limite`, polled. The limit is only how
// long a failure takes to show: make it ample for a loaded machine.
template <class Cond>
bool esperar_que(Cond cond, std::chrono::milliseconds limite = std::chrono::seconds(30)) {
  const auto fim = std::chrono::steady_clock::now() + limite;
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= fim) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace teste
