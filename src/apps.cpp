/*
 * Gives each started child a fresh id and holds it until a stop takes it out of the map and ends
 * its process tree, all under the map's lock.
 */
#include "apps.h"

namespace apps {

std::string registrar(Processos& processos, plataforma::Filho filho) {
  std::lock_guard contador(processos.trava_contador);
  const std::string id = "boot" + std::to_string(++processos.contador);
  // Taken with the counter still locked, so children enter the map in id order.
  std::lock_guard mapa(processos.trava_mapa);
  processos.mapa.insert_or_assign(id, std::move(filho));
  return id;
}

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
