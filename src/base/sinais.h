#pragma once
// SIGTERM, SIGINT and SIGHUP end the program through its orderly exit path.

#include <functional>

namespace base {

// Must be called on the main thread once the application object exists.
void ao_pedido_de_termino(std::function<void()> acao);

}  // namespace base
