// The update command: the hand-over runs on the task pool; on success the
// program leaves 300 ms later, so the answer reaches the interface first.

#include <chrono>
#include <exception>
#include <optional>
#include <thread>

#include "app.h"
#include "contexto.h"
#include "dados.h"
#include "fio.h"
#include "ponte.h"
#include "sistema.h"

namespace ponte {

Resposta atualizar(App& app, const Args&) {
  const auto r = sistema::atualizar(app, contexto::pacote().versao_texto);
  if (!r) {
    dados::registrar("main", "update-falhou", {{"err", r.erro()}});
    return Resposta::ok({{"ok", false}, {"msg", r.erro()}});
  }
  lib::soltar([&app] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    app.sair(0);
  });
  return Resposta::ok({{"ok", true}, {"msg", *r}});
}

}  // namespace ponte
