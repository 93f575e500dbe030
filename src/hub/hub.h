#pragma once
// The hub settings: which hub this panel talks to and with which token. Worked
// out once at setup by hub::iniciar and read-only afterwards.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "http.h"
#include "resultado.h"

namespace hub {

inline constexpr int PORTA_HUB_LOCAL = 7334;

struct ConfigHub {
  std::string url;                // without surrounding white space or trailing "/"
  std::string token;              // configured token (remote mode); empty in local mode
  std::filesystem::path pasta;    // data folder / "hub-data"
  std::optional<std::string> id;  // id of the pairing (remote mode only)
  bool remoto = false;
};

// Works the settings out from the environment, hub.json and apps.yml.
ConfigHub calcular();

// Sets the process-wide settings once; later calls do nothing.
void iniciar();

// The settings; the fatal error "hub::iniciar antes" when not set yet.
const ConfigHub& config();

// The token to send to the hub now (local mode: the local hub's token file).
std::string token();
std::string token_de(const ConfigHub& c);

// The local hub's gate. In local mode the hub that this panel starts may fail
// to listen (another program holds the port) or end later: until it is seen
// listening, and once it has ended, no request and no token go to that port.
// The program arms the gate at setup; a process that never arms it (one that
// starts no local hub) uses the port as it is. Each arming is a generation:
// what a watcher of an older hub reports is ignored.
void armar_local();
// A new generation for a hub being started: 0 (nothing to report) when the
// gate is not armed.
std::uint64_t nova_geracao_local();
void definir_local(std::uint64_t geracao, bool no_ar, std::string motivo = {});
// Whether requests may go to the hub of `c` now (a remote hub, the gate not
// armed, the local hub listening), else why not. While the local hub is
// starting, waits up to `limite` for it to settle.
lib::Resultado<> liberado(const ConfigHub& c, std::chrono::milliseconds limite = {});
// True when the gate closed for good for the hub last started (it ended, or never listened).
bool local_fora();

// A new HTTP client with the program's settings and the shared TLS session cache.
http::Cliente agente();

// Whether a URL has the hub's scheme, host and port.
bool mesma_origem(std::string_view url);

}  // namespace hub
