#include "apps.h"

namespace apps {

bool parar(Processos& processos, const std::string& id) {
  std::lock_guard lk(processos.trava_mapa);
  auto no = processos.mapa.extract(id);
  if (no.empty()) return false;
  plataforma::parar_arvore(no.mapped());
  return true;
}

void parar_todos(Processos& processos) {
  std::lock_guard lk(processos.trava_mapa);
  auto mapa = std::move(processos.mapa);
  processos.mapa.clear();
  for (const auto& [id, filho] : mapa) plataforma::parar_arvore(filho);
}

}  // namespace apps
