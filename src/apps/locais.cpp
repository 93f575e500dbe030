/*
 * Starts, watches, replaces and stops two node child processes, the local hub and the device
 * agent. iniciar_hub starts hub.js and gives it to a watcher thread, which opens or closes the
 * hub's gate; iniciar_worker waits for the token, then for that gate, and then starts worker.js.
 * Both children live in slots of Locais, each under its own mutex, and a swap returns the old
 * child so that the caller can stop it outside the lock. A turn number read before an agent thread
 * begins decides whether its child may keep the slot.
 */
#include "locais.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <thread>
#include <utility>

#include "dados.h"
#include "fatal.h"
#include "portas.h"
#include "pastas.h"
#include "texto.h"
#include "variaveis.h"

#ifndef LUMERIDE_PASTA_WORKER_DEV
#define LUMERIDE_PASTA_WORKER_DEV "servidor/worker"
#endif

namespace locais {
namespace {

namespace fs = std::filesystem;

std::mutex trava_config;
EsperaToken espera_token;

EsperaToken espera() {
  std::lock_guard lk(trava_config);
  return espera_token;
}

// Creates each missing folder 0700: the hub's data holds its token.
void criar_privada(const fs::path& p) {
  fs::path parcial;
  // For /a/b this tries /, /a and /a/b in turn. Results are ignored because an existing folder
  // fails with EEXIST, and it keeps the mode it has.
  for (const auto& parte : p) {
    parcial /= parte;
    ::mkdir(parcial.c_str(), 0700);
  }
}

constexpr auto LIMITE_HUB_OUVIR = std::chrono::seconds(30);

// Opens the hub's gate once `filho` listens on the local port, and closes it
// with the reason when the hub ends, before or after. A hub that could not
// listen is logged and shown: most often another program holds the port.
void vigiar_hub(plataforma::Filho filho, std::uint64_t geracao, std::function<void(const std::string&)> avisar) {
  const auto fora = [&](const std::string& motivo, bool mostrar) {
    hub::definir_local(geracao, false, motivo);
    dados::registrar("main", "hub-local-fora", {{"motivo", motivo}});
    if (mostrar && avisar) avisar(motivo);
  };
  const std::string porta = std::to_string(hub::PORTA_HUB_LOCAL);
  const auto fim = std::chrono::steady_clock::now() + LIMITE_HUB_OUVIR;
  for (;;) {
    if (plataforma::escuta_na_porta(filho.pid(), hub::PORTA_HUB_LOCAL)) break;
    if (filho.terminou()) {
      fora(plataforma::porta_escutada(hub::PORTA_HUB_LOCAL)
               ? "o hub local nao abriu: a porta " + porta + " esta ocupada por outro programa"
               : "o hub local terminou ao iniciar (veja hub.js.err.log)",
           true);
      return;
    }
    // Giving up ends the watch and leaves the child running. The gate stays closed with this
    // reason, and hub_caido lets the next reiniciar_worker replace the hub.
    if (std::chrono::steady_clock::now() >= fim) {
      fora("o hub local nao abriu a porta " + porta, true);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  hub::definir_local(geracao, true);
  dados::registrar("main", "hub-local-no-ar", {{"pid", filho.pid()}});
  // Blocks this thread for the rest of the hub's life. A stop through parar also ends here, so the
  // end is logged without a notice.
  filho.esperar();
  fora("o hub local terminou", false);
}

// Starts hub.js into the hub slot, and its watcher.
void iniciar_hub(Locais& locais, const hub::ConfigHub& config) {
  criar_privada(config.pasta);
  const std::uint64_t geracao = hub::nova_geracao_local();
  auto filho = spawn_node("hub.js", ambiente_hub(config));
  if (!filho) {
    hub::definir_local(geracao, false, "o hub local nao iniciou");
  } else if (geracao) {
    try {
      // The watcher gets its own copies of the child and of avisar: filho is moved into the slot
      // below, and the detached thread holds no reference to locais.
      std::thread([f = *filho, geracao, avisar = locais.avisar] { vigiar_hub(f, geracao, avisar); }).detach();
    } catch (const std::system_error&) {
      hub::definir_local(geracao, false, "o hub local ficou sem vigia");
    }
  }
  // After a failed start this leaves the slot empty. A child that was there is dropped unstopped,
  // so em_thread empties the slot and stops it first.
  locais.trocar_hub(std::move(filho));
}

// Whether the local hub must be started again: none, ended, or given up on
// (one still starting is left to start).
bool hub_caido(Locais& locais) {
  if (const auto hub = locais.hub(); !hub || hub->terminou()) return true;
  return hub::local_fora();
}

// The agent start, on a thread of its own; a thread that cannot be made is fatal.
void em_thread(Locais& locais, const hub::ConfigHub& config, bool hub_antes = false) {
  // Read on the calling thread, before the new one runs: a restart right after this call makes the
  // start stale, however late it is scheduled.
  const std::uint64_t vez = locais.vez_worker();
  try {
    std::thread([&locais, config, hub_antes, vez] {
      try {
        if (hub_antes && hub_caido(locais)) {
          if (const auto antigo = locais.trocar_hub(std::nullopt)) plataforma::parar_arvore(*antigo);
          iniciar_hub(locais, config);
        }
        iniciar_worker(locais, config, vez);
      } catch (...) {
        // A broken invariant stops this thread only.
      }
    }).detach();
  } catch (const std::system_error&) {
    lib::fatal("failed to spawn thread");
  }
}

// Reads the token once before it looks at the clock, so even a zero limit gives one try. With the
// defaults, 8000 ms at 400 ms a pause allow about 20 more. The result is empty when time runs out.
std::string token_esperado(const hub::ConfigHub& config) {
  const EsperaToken e = espera();
  const auto fim = std::chrono::steady_clock::now() + e.limite;
  std::string token = hub::token_de(config);
  while (token.empty()) {
    if (std::chrono::steady_clock::now() >= fim) break;
    std::this_thread::sleep_for(e.pausa);
    token = hub::token_de(config);
  }
  return token;
}

}  // namespace

void definir_espera_token(const EsperaToken& e) {
  std::lock_guard lk(trava_config);
  espera_token = e;
}

bool modo_armazenamento(const hub::ConfigHub& config, const conector::Conector& c) {
  return config.remoto && conector::em_vigor(c, config);
}

std::string papel() {
  if (auto v = variaveis::texto("LUMERIDE_PAPEL")) return *v;
  const auto hub_json = dados::ler_json(dados::pasta() / "hub.json");
  if (hub_json && hub_json->is_object()) {
    const auto it = hub_json->find("papel");
    if (it != hub_json->end() && *it == "armazenamento") return "armazenamento";
  }
  return "";
}

Ambiente ambiente_hub(const hub::ConfigHub& config) {
  // The folder's own bytes: a name that is not UTF-8 still names it exactly.
  return {{"LUMERIDE_HUB_PORT", std::to_string(hub::PORTA_HUB_LOCAL)}, {"LUMERIDE_HUB_DATA", config.pasta.string()}};
}

Ambiente ambiente_worker(const hub::ConfigHub& config, const std::string& token,
                         const conector::Conector& registro) {
  const std::string porta = std::to_string(PORTA_WORKER);
  // Storage mode takes id and token from the connector and ignores `token`; it also leaves out the
  // devtools entries. Reading *registro.token relies on em_vigor holding only with a token
  // present.
  if (modo_armazenamento(config, registro))
    return {{"LUMERIDE_WORKER_PORT", porta},       {"LUMERIDE_HUB", config.url},
            {"LUMERIDE_ID", registro.id.value_or("")}, {"LUMERIDE_TOKEN", *registro.token},
            {"LUMERIDE_PAPEL", "armazenamento"},   {"LUMERIDE_CONECTOR", "1"}};
  Ambiente a = {{"LUMERIDE_WORKER_PORT", porta},
                {"LUMERIDE_HUB", config.url},
                {"LUMERIDE_ID", "local"},
                {"LUMERIDE_TOKEN", token},
                {"LUMERIDE_PAPEL", papel()}};
  if (!config.remoto) a.emplace_back("LUMERIDE_WORKER_HOST", "127.0.0.1");
  const std::string devtools = std::to_string(PORTA_DEVTOOLS);
  a.emplace_back("LUMERIDE_CDP_FWD", std::to_string(PORTA_CDP_FWD) + ":127.0.0.1:" + devtools);
  a.emplace_back("LUMERIDE_CDP_TABS", "http://127.0.0.1:" + devtools);
  return a;
}

std::string programa_node() {
  if (const char* v = std::getenv("LUMERIDE_NODE")) return v;
  std::error_code ec;
  const fs::path ao_lado = fs::read_symlink("/proc/self/exe", ec).parent_path() / "node";
  // !ec is tested first: after a failed read_symlink the path is just "node", which could match a
  // file in the working directory, and exists would reset ec.
  if (!ec && fs::exists(ao_lado, ec)) return ao_lado.string();
  return "node";
}

fs::path pasta_scripts() {
  if (const auto recursos = plataforma::pasta_recursos()) {
    const fs::path pasta = caminho_simples(*recursos / "servidor" / "worker");
    std::error_code ec;
    if (fs::exists(pasta / "hub.js", ec)) return pasta;
  }
  return LUMERIDE_PASTA_WORKER_DEV;
}

std::optional<plataforma::Filho> spawn_node(const std::string& script, const Ambiente& ambiente) {
  plataforma::PedidoFilho p;
  p.argv = {programa_node(), (pasta_scripts() / script).string()};
  p.ambiente = ambiente;
  p.erro = dados::pasta() / (script + ".err.log");
  auto r = plataforma::iniciar_filho(p);
  if (!r) {
    dados::registrar("main", "spawn-falhou", {{"script", script}, {"err", r.erro()}});
    return std::nullopt;
  }
  return std::move(*r);
}

void iniciar(Locais& locais, const hub::ConfigHub& config) {
  if (config.remoto) {
    dados::registrar("main", "hub-remoto", {{"url", config.url}});
  } else {
    // Runs on the calling thread, so the hub has its generation before the agent's thread starts
    // to wait for the gate.
    iniciar_hub(locais, config);
  }
  em_thread(locais, config);
}

void iniciar_worker(Locais& locais, const hub::ConfigHub& config, std::uint64_t vez) {
  const std::string token = token_esperado(config);
  // The agent talks to the local hub's port: not while another program may hold it.
  if (const auto livre = hub::liberado(config, LIMITE_HUB_OUVIR); !livre) {
    dados::registrar("main", "worker-adiado", {{"motivo", livre.erro()}});
    return;
  }
  const conector::Conector registro = conector::ler();
  const bool armazenamento = modo_armazenamento(config, registro);
  auto filho = spawn_node("worker.js", ambiente_worker(config, token, registro));
  if (!filho) return;
  const pid_t pid = filho->pid();
  // What comes back is either this very child, when its turn has passed, or an earlier agent it
  // replaced; the pid tells them apart, and both are stopped. A start of turn 2 that finishes
  // after a restart made it 3 gets its own child back.
  if (const auto fora = locais.instalar_worker(std::move(*filho), vez)) {
    if (fora->pid() == pid) dados::registrar("main", "worker-descartado", {{"pid", pid}});
    plataforma::parar_arvore(*fora);
  }
  if (armazenamento)
    dados::registrar("main", "conector-worker",
                     {{"id", registro.id ? dados::json(*registro.id) : dados::json(nullptr)}});
}

void reiniciar_worker(Locais& locais, const hub::ConfigHub& config) {
  // The new turn must begin before em_thread reads it; in the other order the new start would be
  // refused as stale.
  if (const auto antigo = locais.recomecar_worker()) plataforma::parar_arvore(*antigo);
  em_thread(locais, config, !config.remoto);
}

void parar(Locais& locais) {
  // Both slots are emptied before either tree is stopped, so an agent start that finishes during
  // the hub's stop finds its turn gone.
  const auto hub = locais.trocar_hub(std::nullopt);
  const auto worker = locais.recomecar_worker();
  if (hub) plataforma::parar_arvore(*hub);
  if (worker) plataforma::parar_arvore(*worker);
}

std::optional<plataforma::Filho> Locais::trocar_hub(std::optional<plataforma::Filho> novo) {
  std::lock_guard l(trava_hub_);
  return std::exchange(hub_, std::move(novo));
}

std::uint64_t Locais::vez_worker() const {
  std::lock_guard l(trava_worker_);
  return vez_worker_;
}

std::optional<plataforma::Filho> Locais::recomecar_worker() {
  std::lock_guard l(trava_worker_);
  // Counting and emptying under one lock leaves no moment in which an old start could fill the
  // slot just emptied.
  ++vez_worker_;
  return std::exchange(worker_, std::nullopt);
}

std::optional<plataforma::Filho> Locais::instalar_worker(plataforma::Filho novo, std::uint64_t vez) {
  std::lock_guard l(trava_worker_);
  if (vez != vez_worker_) return novo;
  return std::exchange(worker_, std::move(novo));
}

std::optional<plataforma::Filho> Locais::hub() const {
  std::lock_guard l(trava_hub_);
  return hub_;
}

std::optional<plataforma::Filho> Locais::worker() const {
  std::lock_guard l(trava_worker_);
  return worker_;
}

}  // namespace locais
