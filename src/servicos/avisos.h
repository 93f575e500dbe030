#pragma once
// Desktop notifications: the interface's and the update notice's. A click on
// one (its "default" action) brings `principal` forward and, when the
// notification has an id, sends `notification-click` with it to `ui`. Only
// the last 30 notifications shown answer clicks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "resultado.h"

namespace lib { class App; }

namespace avisos {

inline constexpr std::size_t MAX_VIVOS = 30;

// Shows one notification with the texts as they are.
lib::Resultado<> mostrar(lib::App& app, std::string_view id, std::string_view titulo, std::string_view texto);

// A notification's action was invoked; `servidor` is the bus name that said
// so. Main thread.
void acionado(lib::App& app, std::string_view servidor, std::uint32_t numero, std::string_view acao);

// The click itself: raises the window and, for a non-empty id, tells `ui`. Main thread.
void clique(lib::App& app, const std::string& id);

// A body text escaped for a server that reads bodies as markup, so that it
// shows the text literally. (Titles are plain text for every server.)
std::string escapar_marcacao(std::string_view texto);

}  // namespace avisos
