#pragma once
// The local node processes: the local hub and the device agent.

#include <mutex>
#include <optional>

#include "plataforma/processos.h"

namespace locais {

// One slot per script, each with its own lock; only locais::parar holds both,
// the hub's first.
struct Locais {
  std::mutex trava_hub;
  std::optional<plataforma::Filho> hub;

  std::mutex trava_worker;
  std::optional<plataforma::Filho> worker;  // the most recently started agent
};

// Takes both children out of their slots and stops the hub's tree, then the
// agent's (not waited for). Empty slots are skipped.
void parar(Locais& locais);

}  // namespace locais
