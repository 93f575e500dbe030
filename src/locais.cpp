#include "locais.h"

#include <utility>

namespace locais {

void parar(Locais& locais) {
  std::unique_lock trava_hub(locais.trava_hub);
  std::unique_lock trava_worker(locais.trava_worker);
  const auto hub = std::exchange(locais.hub, std::nullopt);
  const auto worker = std::exchange(locais.worker, std::nullopt);
  if (hub) plataforma::parar_arvore(*hub);
  if (worker) plataforma::parar_arvore(*worker);
  // Unlocked in reverse: the agent's slot, then the hub's.
}

}  // namespace locais
