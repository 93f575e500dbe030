#pragma once
// The storage connector: this PC offered to a remote hub as a storage device.
// Its record lives in conector.json (0600) and its device token in the
// credential store; nothing of it stays in memory between calls.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "hub.h"
#include "resultado.h"

namespace conector {

using json = nlohmann::json;

// The credential-store user of the device token.
inline constexpr std::string_view USUARIO_COFRE = "conector-token";

struct Conector {
  bool ativo = false;
  std::optional<std::string> id;     // device name registered with the hub
  std::optional<std::string> hub;    // hub URL at registration
  std::optional<std::string> token;  // device token the hub issued
};

// Loads the record; a missing or unreadable file is an inactive connector. The
// token comes from the file when it holds one, else from the credential store
// when the file says it is there.
Conector ler();

// Writes the record; the token goes to the credential store, or into the file
// when the store cannot take it.
lib::Resultado<> salvar(const Conector& c);

// Switched on, with a token, registered with the hub the settings name now.
bool em_vigor(const Conector& c, const hub::ConfigHub& config);

// {ativo: in force, id, remoto}.
json info(const hub::ConfigHub& config);
json info();

// Switches the connector on (registering with the hub when needed) or off:
// the text for the user either way.
lib::Resultado<std::string> ativar(const hub::ConfigHub& config, bool ativo);
lib::Resultado<std::string> ativar(bool ativo);

// Writes the pilot folder and file in the user's home once; failures are logged.
void piloto();

// A device name from a host name: lower case, [a-z0-9.-], runs of anything
// else as one "-", at most 40 characters, "armazenamento" when empty.
std::string nome_aparelho(std::string_view host);

// This computer's host name, trimmed.
std::string nome_computador();

}  // namespace conector
