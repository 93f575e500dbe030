#pragma once
// The app servers the panel started, and stopping them.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "plataforma/processos.h"

namespace apps {

// The registry of running app servers. Lock order: the counter's lock before
// the map's; only registration holds both.
struct Processos {
  std::mutex trava_contador;
  std::uint32_t contador = 0;  // never reset: an id is never given twice in a run

  std::mutex trava_mapa;
  std::map<std::string, plataforma::Filho> mapa;  // registration id -> child
};

// Removes the child registered under `id` and stops its process tree (not
// waited for). False when nothing is registered under `id`.
bool parar(Processos& processos, const std::string& id);

// Empties the registry, stopping every child's process tree (not waited for).
// Called at exit, before the local node processes are stopped.
void parar_todos(Processos& processos);

}  // namespace apps
