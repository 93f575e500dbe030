#pragma once
// The permission set of the interface: an allow and a deny permission for each
// command, and the one grant, which goes to the webview `ui` showing the
// program's own pages. Every call is checked here before the dispatcher.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "resultado.h"

namespace permissoes {

struct Permissao {
  std::string identificador;            // "allow-app-esperar", "deny-sair"
  std::vector<std::string> permitidos;  // an allow-permission's one command
  std::vector<std::string> negados;     // a deny-permission's one command
};

// "allow-" or "deny-" and the command's name with "_" turned into "-".
std::string identificador(std::string_view prefixo, std::string_view comando);

// The 88 permissions of the commands, by identifier in byte order.
std::vector<Permissao> manifesto();

// The host's own calls that `ui` is granted beside the commands: application
// information, events and the message, open and save dialogs.
std::span<const std::string_view> chamadas_do_host();

// Every name `ui` may call (the commands' allow-permissions and the host's
// calls), in byte order.
std::vector<std::string> concedidos();

// Whether the call is admitted, or the refusal text: the name must be
// granted, the webview must be labelled exactly "ui", and its page must show
// the program's own origin.
lib::Resultado<> conferir(std::string_view comando, std::string_view rotulo, bool origem_propria);

}  // namespace permissoes
