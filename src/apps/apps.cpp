/*
 * Keeps started children in a registry guarded by one lock, and stops them outside it. A stop
 * first takes the child out under the lock, then ends its process tree with the lock released, so
 * a slow stop holds up no other caller. Of two stops for one id, only one gets the child.
 */
#include "apps.h"

#include <utility>

namespace apps {

std::string Processos::registrar(plataforma::Filho filho) {
  std::lock_guard l(trava_);
  std::string id = "boot" + std::to_string(++contador_);
  mapa_.insert_or_assign(id, std::move(filho));
  return id;
}

std::optional<plataforma::Filho> Processos::retirar(const std::string& id) {
  std::lock_guard l(trava_);
  auto no = mapa_.extract(id);
  if (no.empty()) return std::nullopt;
  return std::move(no.mapped());
}

std::map<std::string, plataforma::Filho> Processos::retirar_todos() {
  std::lock_guard l(trava_);
  return std::exchange(mapa_, {});
}

std::optional<plataforma::Filho> Processos::achar(const std::string& id) const {
  std::lock_guard l(trava_);
  const auto it = mapa_.find(id);
  if (it == mapa_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> Processos::ids() const {
  std::lock_guard l(trava_);
  std::vector<std::string> r;
  // Map order is text order: "boot10" comes before "boot2".
  for (const auto& [id, filho] : mapa_) r.push_back(id);
  return r;
}

std::string registrar(Processos& processos, plataforma::Filho filho) { return processos.registrar(std::move(filho)); }

bool parar(Processos& processos, const std::string& id) {
  const auto filho = processos.retirar(id);
  if (!filho) return false;
  plataforma::parar_arvore(*filho);
  return true;
}

void parar_todos(Processos& processos) {
  // The returned map is a temporary that lives until the loop ends.
  for (const auto& [id, filho] : processos.retirar_todos()) plataforma::parar_arvore(filho);
}

}  // namespace apps
