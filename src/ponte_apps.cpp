// Commands on apps and local processes.

#include "app.h"
#include "apps.h"
#include "ponte.h"
#include "rede.h"

namespace ponte {

Resposta app_parar(App& app, const Args& a) { return Resposta::ok(apps::parar(app.processos(), a.texto("id"))); }

Resposta porta_responde(App&, const Args& a) {
  return Resposta::ok(rede::porta_responde(a.porta("porta"), std::chrono::milliseconds(1500)));
}

}  // namespace ponte
