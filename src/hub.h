#pragma once
// The hub settings: which hub this panel talks to and with which token. Worked
// out once at setup by hub::iniciar and read-only afterwards.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "http.h"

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

// A new HTTP client with the program's settings and the shared TLS session cache.
http::Cliente agente();

// Whether a URL has the hub's scheme, host and port.
bool mesma_origem(std::string_view url);

}  // namespace hub
