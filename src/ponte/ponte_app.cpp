// Commands on the application as a whole: exit, restart, full screen, the hub
// URL and information, and the interface's log records.

#include <filesystem>
#include <system_error>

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

// Why the last run restarted itself, told once: null when it was not a
// restart of its own, or once told.
Resposta reinicio_motivo(App&, const Args&) {
  const auto arquivo = dados::pasta() / "reinicio.json";
  const auto lido = dados::ler_json(arquivo);
  std::error_code erro;
  std::filesystem::remove(arquivo, erro);
  if (!lido || !lido->is_object() || !lido->contains("motivo") || !lido->at("motivo").is_string())
    return Resposta::ok(nullptr);
  return Resposta::ok(lido->at("motivo"));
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
