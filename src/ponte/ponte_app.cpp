// Commands on the application as a whole: exit, restart, full screen, the hub
// URL and information, and the interface's log records.

#include "app.h"
#include "dados.h"
#include "hub.h"
#include "ponte.h"

namespace ponte {

Resposta sair(App& app, const Args&) {
  app.sair(0);  // leaves through the event loop, after this answer is sent
  return Resposta::ok();
}

Resposta reiniciar(App& app, const Args&) {
  app.reiniciar();
  return Resposta::nenhuma();
}

Resposta tela_cheia(App& app, const Args&) {
  return Resposta::de(app.tela_cheia());
}

Resposta hub_url(App&, const Args&) { return Resposta::ok(hub::config().url); }

Resposta hub_info(App&, const Args&) {
  const auto& c = hub::config();
  return Resposta::ok({{"url", c.url},
                       {"remoto", c.remoto},
                       {"id", c.id ? lib::json(*c.id) : lib::json(nullptr)},
                       {"temToken", !hub::token().empty()}});
}

Resposta log_ui(App&, const Args& a) {
  dados::registrar_ui(a.texto("ev"), a.valor("dados"));
  return Resposta::ok();
}

}  // namespace ponte
