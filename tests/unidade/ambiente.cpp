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
  std::filesystem::permissions(caminho_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(caminho_, ec);
}

Variavel::Variavel(std::string nome, std::optional<std::string> valor) : nome_(std::move(nome)) {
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

}  // namespace teste
