#pragma once
// The local node processes: the local hub (hub.js, only without a remote hub)
// and the device agent (worker.js, always), started at setup and stopped at
// exit.

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "conector.h"
#include "hub.h"
#include "processos.h"

namespace locais {

// One slot per script: the local hub and the most recently started agent.
// Putting a child into a slot hands back the one that was there, not stopped.
class Locais {
 public:
  std::optional<plataforma::Filho> trocar_hub(std::optional<plataforma::Filho> novo);
  std::optional<plataforma::Filho> hub() const;
  std::optional<plataforma::Filho> worker() const;

  // Agent starts take turns: a restart or the exit empties the slot and begins
  // a new turn, and a start still running from an earlier turn may not put its
  // agent in the slot (the caller stops it). This keeps one agent at most.
  std::uint64_t vez_worker() const;
  // Empties the slot and begins a new turn; the agent that was there, if any.
  std::optional<plataforma::Filho> recomecar_worker();
  // Puts a started agent in the slot when `vez` is still the turn: what was
  // there before, if any; otherwise `novo` itself comes back.
  std::optional<plataforma::Filho> instalar_worker(plataforma::Filho novo, std::uint64_t vez);

  // Shows the user why the local hub is not up (a desktop notice); set at
  // setup, before any service starts.
  std::function<void(const std::string&)> avisar;

 private:
  mutable std::mutex trava_hub_;
  std::optional<plataforma::Filho> hub_;
  mutable std::mutex trava_worker_;
  std::optional<plataforma::Filho> worker_;
  std::uint64_t vez_worker_ = 0;
};

inline constexpr int PORTA_WORKER = 7333;
inline constexpr int PORTA_DEVTOOLS = 9222;
inline constexpr int PORTA_CDP_FWD = 9223;

// Environment entries, applied in order over the program's own environment.
using Ambiente = std::vector<std::pair<std::string, std::string>>;

// How long the agent waits for the local hub's token, and how often it looks.
struct EsperaToken {
  std::chrono::milliseconds limite{8000};
  std::chrono::milliseconds pausa{400};
};
void definir_espera_token(const EsperaToken& e);

// The agent runs in storage mode for a remote hub when the storage connector
// is in force for it.
bool modo_armazenamento(const hub::ConfigHub& config, const conector::Conector& registro);

// LUMERIDE_PAPEL of the program's environment (valid UTF-8, even empty), else
// "armazenamento" when hub.json says so, else "".
std::string papel();

Ambiente ambiente_hub(const hub::ConfigHub& config);
// The agent's environment in the mode that `config` and the connector give.
Ambiente ambiente_worker(const hub::ConfigHub& config, const std::string& token,
                         const conector::Conector& registro);

// The node program: LUMERIDE_NODE when set, else "node" beside the program's
// executable, else "node" from PATH.
std::string programa_node();

// "servidor/worker" in the resource folder when it holds hub.js, else the
// scripts' folder in the source tree.
std::filesystem::path pasta_scripts();

// Starts one node script with its standard error in "<script>.err.log" in the
// data folder; none (logged "spawn-falhou") when the start failed.
std::optional<plataforma::Filho> spawn_node(const std::string& script, const Ambiente& ambiente);

// Setup: the local hub in local mode ("hub-remoto" logged otherwise), then the
// agent on a thread of its own. `locais` must outlive that thread. The local
// hub is watched: the hub's gate opens once it listens on its port and closes
// when it ends; a hub that cannot listen is logged ("hub-local-fora") and
// shown through `locais.avisar`.
void iniciar(Locais& locais, const hub::ConfigHub& config);

// The agent start: waits for the hub token, reads the connector, starts
// worker.js and puts it into the worker slot, unless a restart or the exit
// came since turn `vez` began (the agent is then stopped at once).
void iniciar_worker(Locais& locais, const hub::ConfigHub& config, std::uint64_t vez);

// worker_local_reiniciar: stops the current agent's tree and starts the agent
// again on a new thread, without waiting for it; in local mode a hub that is
// not up (it ended, or never listened) is started again first.
void reiniciar_worker(Locais& locais, const hub::ConfigHub& config);

// Takes both children out of their slots and stops the hub's tree, then the
// agent's (not waited for). Empty slots are skipped.
void parar(Locais& locais);

// Paths here carry no prefix to remove: the path unchanged.
inline std::filesystem::path caminho_simples(const std::filesystem::path& p) { return p; }

}  // namespace locais
