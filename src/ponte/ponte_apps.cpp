// Commands on apps and local processes.

#include "app.h"
#include "apps.h"
#include "dados.h"
#include "hub.h"
#include "locais.h"
#include "ponte.h"
#include "rede.h"

namespace ponte {

Resposta app_parar(App& app, const Args& a) { return Resposta::ok(apps::parar(app.processos(), a.texto("id"))); }

Resposta porta_responde(App&, const Args& a) {
  return Resposta::ok(rede::porta_responde(a.porta("porta"), apps::limites().tentativa));
}

Resposta app_executar(App&, const Args& a) {
  return Resposta::de(apps::executar(a.texto("id")), {{"code", 0}, {"out", ""}});
}

Resposta app_preparar(App&, const Args& a) {
  const auto r = apps::preparar(a.texto("id"));
  if (!r) return Resposta::erro(r.erro());
  if (r->ok) return Resposta::ok({{"ok", true}});
  return Resposta::ok({{"ok", false}, {"out", r->out}});
}

Resposta app_subir(App& app, const Args& a) {
  const auto r = apps::subir(app.processos(), a.texto("id"));
  if (!r) return Resposta::erro(r.erro());
  return Resposta::ok({{"id", *r}});
}

Resposta app_esperar(App&, const Args& a) {
  const auto r = apps::esperar(a.texto("id"));
  if (!r) return Resposta::erro(r.erro());
  return Resposta::ok({{"up", *r}});
}

Resposta app_logo(App&, const Args& a) {
  const auto arvore = dados::ler_config();
  const auto lista = arvore.find("apps");
  if (lista == arvore.end() || !lista->is_object()) return Resposta::ok();
  const auto entrada = lista->find(a.texto("id"));
  if (entrada == lista->end() || !entrada->is_object()) return Resposta::ok();
  const auto logo = entrada->find("logo");
  if (logo == entrada->end() || !logo->is_string()) return Resposta::ok();
  const auto url = imagem_data_url(logo->get<std::string>());
  return url ? Resposta::ok(*url) : Resposta::ok();
}

Resposta worker_local_reiniciar(App& app, const Args&) {
  locais::reiniciar_worker(app.locais(), hub::config());
  return Resposta::ok(true);
}

}  // namespace ponte
