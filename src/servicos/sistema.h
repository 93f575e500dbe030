#pragma once
// The panel's own system services: the update check and its notice, the
// update hand-over (download, digest, the hand-over script), and the Super-key
// hook that toggles the launcher.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "resultado.h"

namespace lib { class App; }

namespace sistema {

using json = nlohmann::json;
using Instante = std::chrono::steady_clock::time_point;

// ---------------------------------------------------------------- update check

// The manifest address when LUMERIDE_UPDATE_URL is not set.
inline constexpr std::string_view URL_MANIFESTO_PADRAO = "https://halvex.org/downloads/lumeride/latest.json";
// Where a new version can be fetched by hand (scheme and host of the update server).
inline constexpr std::string_view SITE_DOWNLOADS = "https://halvex.org";

// What the update check needs besides the network. The program's own take the
// package version, the monotonic clock, real sleeps and desktop notifications;
// tests bring a clock they move by hand.
struct Servicos {
  std::string versao;                                   // the running version
  std::function<Instante()> agora;
  std::function<bool(std::chrono::milliseconds)> dormir;  // false ends the check loop
  // Shows the notice as a desktop notification.
  std::function<lib::Resultado<>(lib::App&, const std::string& titulo, const std::string& texto)> mostrar;
};
Servicos servicos_do_programa();

// Whether `candidata` is newer than `atual`: up to three dot-separated
// unsigned numbers, compared in order (anything that is not a number counts as 0).
bool versao_mais_nova(std::string_view candidata, std::string_view atual);

// The version a manifest offers: desktop.versao when it is a text, else "".
std::string versao_oferecida(const json& manifesto);

// LUMERIDE_UPDATE_URL exactly as set, else the default address.
std::string endereco_manifesto();

// The last manifest received (a copy), none before the first good check.
std::optional<json> manifesto();
void guardar_manifesto(json m);

// Body of the update-check thread: first check 10 s after the start, then one
// every 30 minutes. Never returns with the program's services.
void checar_update(lib::App& app);
void checar_update(lib::App& app, const Servicos& s);

// Shows the update notice unless the same version was announced less than six
// hours ago; a failure is logged as "update-aviso-falhou".
void avisar_update(lib::App& app, const Servicos& s, const std::string& versao, const std::string& notas);

// ---------------------------------------------------------------- update hand-over

// The package named by a manifest: (address, digest) from
// desktop.linux.tar.url and desktop.linux.tar.sha256 when both are texts.
std::optional<std::pair<std::string, std::string>> pacote_linux(const json& manifesto);

// Builds the `update-progress` payload and sends it to `ui`.
void progresso(lib::App& app, std::string_view fase, std::uint64_t bytes, std::optional<std::uint64_t> total);

// The hand-over script: run by /bin/sh with the arguments log file, panel's
// process id, package, expected digest, program, work folder.
extern const std::string_view SCRIPT_TROCA;

// Downloads and checks the package of the last manifest, writes the hand-over
// script into a fresh private work folder and starts it: the text for the
// user once it is started. `versao` is the running version; a manifest that
// offers no newer one installs nothing.
lib::Resultado<std::string> atualizar(lib::App& app, std::string_view versao);

// ---------------------------------------------------------------- Super-key hook

// The helper's file name, in the program's folder.
inline constexpr std::string_view AJUDANTE_WINKEY = "winkey-hook";

// Starts the helper beside the program (or the one given) with the panel's
// process id as its last argument, and a thread that reads its lines. Reports
// nothing: where the helper is missing or cannot start, there is no hook.
void iniciar_winkey(lib::App& app);
void iniciar_winkey(lib::App& app, const std::filesystem::path& ajudante);

// Reads the helper's output (takes the descriptor and closes it): each line
// holding "win" sends `launcher` to `ui`; ends at the end of the output or at
// the first line that is not UTF-8.
void ler_winkey(lib::App& app, int saida);

}  // namespace sistema
