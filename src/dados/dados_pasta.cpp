#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "dados.h"
#include "pastas.h"

namespace dados {
namespace {

// Creates each missing folder of the path 0700: the data folder holds tokens.
void criar_privada(const std::filesystem::path& p) {
  if (p.empty()) return;
  std::filesystem::path parcial;
  for (const auto& parte : p) {
    parcial /= parte;
    if (::mkdir(parcial.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

}  // namespace

std::filesystem::path pasta() {
  std::filesystem::path p;
  if (const char* v = std::getenv("LUMERIDE_DATA")) {
    p = v;  // verbatim, even when empty
  } else {
    auto base = plataforma::pasta_dados_usuario();
    p = base.value_or(".") / "Lumeride";
  }
  criar_privada(p);
  return p;
}

}  // namespace dados
