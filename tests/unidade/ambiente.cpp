/*
 * Ties temporary folders and environment changes to object lifetimes, and reads back what a
 * program under test left behind. Constructors make the change and destructors undo it, so nested
 * Variavel objects for one name must end in reverse order. Log checks go through ler, then
 * registros, then log_de, which filters by event.
 */
#include "ambiente.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace teste {

PastaTemporaria::PastaTemporaria() {
  std::string modelo = (std::filesystem::temp_directory_path() / "lumeride-teste-XXXXXX").string();
  if (!mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp");
  caminho_ = modelo;
}

PastaTemporaria::~PastaTemporaria() {
  std::error_code ec;
  // A test may have taken away the folder's permissions, which would stop the removal. The
  // error_code forms keep the destructor from throwing.
  std::filesystem::permissions(caminho_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(caminho_, ec);
}

Variavel::Variavel(std::string nome, std::optional<std::string> valor) : nome_(std::move(nome)) {
  // Copied before setenv can invalidate the pointer. Left empty, it means the variable was unset.
  if (const char* v = std::getenv(nome_.c_str())) antigo_ = v;
  if (valor) setenv(nome_.c_str(), valor->c_str(), 1);
  else unsetenv(nome_.c_str());
}

Variavel::~Variavel() {
  if (antigo_) setenv(nome_.c_str(), antigo_->c_str(), 1);
  else unsetenv(nome_.c_str());
}

std::string ler(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void escrever(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << bytes;
}

std::vector<nlohmann::json> registros(const std::filesystem::path& pasta) {
  std::vector<nlohmann::json> r;
  std::istringstream linhas(ler(pasta / "lumeride.log"));
  for (std::string l; std::getline(linhas, l);)
    if (auto j = nlohmann::json::parse(l, nullptr, false); !j.is_discarded()) r.push_back(std::move(j));
  return r;
}

std::vector<nlohmann::json> log_de(const PastaDados& pasta, std::string_view ev) {
  std::vector<nlohmann::json> r;
  for (auto& j : registros(pasta.caminho()))
    if (j["ev"] == ev) r.push_back(std::move(j));
  return r;
}

bool vivo(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string linha;
  if (!std::getline(f, linha)) return false;
  // The state follows the last ')', as a process name may itself contain one: "7 (a) b) Z" gives
  // Z.
  return linha.substr(linha.rfind(')') + 2, 1) != "Z";
}

}  // namespace teste
