#pragma once
// The user's apps (apps.yml: `apps`, `targets`, `store`): finding an entry,
// running it in a visible console, starting its server as a child the program
// stops again, preparing its folder (clone, install) and waiting for its port.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "processos.h"
#include "resultado.h"

namespace apps {

using json = nlohmann::json;
using lib::Resultado;

// --- entries -----------------------------------------------------------------

// An app found in the settings: its id, the whole tree and its entry (a mapping).
struct Achado {
  std::string id;
  json arvore;
  json entrada;
};

// Reads the settings afresh; "app {} nao esta no apps.yml" unless apps.<id>
// is a mapping.
Resultado<Achado> buscar(std::string_view id);

// The entry's `port` when it is a whole number from 0 to 65535.
std::optional<std::uint16_t> porta(const json& entrada);

// The app's target: the mapping `targets`.<target> (target "local" when unset
// or empty), else {"kind": "local"}.
json alvo(const Achado& app);

// Whether a name may stand in an ssh destination: ASCII letters, digits, ".",
// "-" and "_", starting with a letter or digit.
bool nome_valido(std::string_view nome);

// "user@host" or "host" from a target; none when a part breaks the name rule.
std::optional<std::string> destino_ssh(const json& alvo);

// The store folder: `store` (a text, "store" otherwise), absolute or under the
// data folder.
std::filesystem::path pasta_store(const json& arvore);

// The app's folder: the store joined with `dir` (when a non-empty text) or the id.
std::filesystem::path pasta_app(const Achado& app);

// --- running and stopping ----------------------------------------------------

// The registry of running app servers: registration id -> child.
class Processos {
 public:
  // Registers the child under the next id, "boot1", "boot2", ...: an id is
  // never given twice in a run.
  std::string registrar(plataforma::Filho filho);
  // Takes the child registered under `id` out of the registry, if any.
  std::optional<plataforma::Filho> retirar(const std::string& id);
  // Takes every child out; the registry is left empty.
  std::map<std::string, plataforma::Filho> retirar_todos();
  std::vector<std::string> ids() const;
  // The child registered under `id`, left registered; none when there is none.
  std::optional<plataforma::Filho> achar(const std::string& id) const;

 private:
  mutable std::mutex trava_;
  std::uint32_t contador_ = 0;
  std::map<std::string, plataforma::Filho> mapa_;
};

// What a visible console runs: a sh script and the values it reads as "$1",
// "$2", ... (never spliced into the script).
struct Roteiro {
  std::string script;
  std::vector<std::string> valores;
};

// Opens a console window titled `titulo` running the script, then an
// interactive shell, in `pasta` when given. Not tracked: it outlives the
// program. The error text when it could not be started.
Resultado<> abrir_console(const std::string& titulo, const Roteiro& roteiro,
                          const std::optional<std::filesystem::path>& pasta = std::nullopt);

// The console script of `app_executar` for an entry (by `mode`, `cmd`,
// `image`, `port`, `worker`), or the rejection text.
Resultado<Roteiro> roteiro_executar(const json& entrada);

// app_executar: runs the app's one-shot command in a console titled "Lumeride".
Resultado<> executar(std::string_view id);

// Registers a started server under a new id "boot<N>".
std::string registrar(Processos& processos, plataforma::Filho filho);

// app_subir: starts the app's `start`.`cmd` (locally or over ssh) and
// registers it; the registration id, or the rejection text.
Resultado<std::string> subir(Processos& processos, std::string_view id);

// Removes the child registered under `id` and stops its process tree (not
// waited for). False when nothing is registered under `id`.
bool parar(Processos& processos, const std::string& id);

// Empties the registry, stopping every child's process tree (not waited for).
// Called at exit, before the local node processes are stopped.
void parar_todos(Processos& processos);

// --- preparing and waiting -----------------------------------------------------

// How long the waits last. The program uses the defaults; tests shorten them.
struct Limites {
  std::chrono::milliseconds clone{600'000};
  std::chrono::milliseconds install{900'000};
  std::chrono::milliseconds porta{60'000};
  std::chrono::milliseconds pausa{1'500};      // after each failed try
  std::chrono::milliseconds tentativa{1'500};  // one TCP connection attempt
};
Limites limites();
void definir_limites(const Limites& l);

struct Preparo {
  bool ok = true;
  std::string out;  // for the user when not ok
};

// app_preparar: clones `repo` into the app folder when it holds no ".git",
// then runs `install` once, each in a console, waiting for completion.
Resultado<Preparo> preparar(std::string_view id);

// app_esperar: whether the app's port accepted a connection within the limit.
// With the server this wait is for, the wait ends as soon as that server has
// ended: `encerrado` then holds its exit code (the port will not come).
Resultado<bool> esperar(std::string_view id, const plataforma::Filho* servidor = nullptr, int* encerrado = nullptr);

// The shared wait: tries until one succeeds or the limit has passed (tested
// before each try), pausing between tries.
bool esperar_ate(std::chrono::milliseconds limite, const std::function<bool()>& tentar);
bool esperar_porta(std::chrono::milliseconds limite, std::uint16_t porta);
bool esperar_arquivo(std::chrono::milliseconds limite, const std::filesystem::path& caminho);
bool esperar_clone(std::chrono::milliseconds limite, const std::filesystem::path& pasta);

}  // namespace apps
