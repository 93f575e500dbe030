// Commands of the hub link: relayed requests, pairing and the storage connector.
// Their work blocks (HTTP, files, the credential store); they run as tasks.

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "alvos.h"
#include "app.h"
#include "conector.h"
#include "dados.h"
#include "fio.h"
#include "hub_ligacao.h"
#include "ponte.h"

namespace ponte {

namespace {

// A change that only a new start picks up: the reason is kept for that start
// to tell the user (reinicio_motivo), the restart comes once this answer is out.
void reiniciar_por(App& app, const std::string& motivo) {
  if (auto gravado = dados::gravar_json(dados::pasta() / "reinicio.json", {{"motivo", motivo}}); !gravado)
    dados::registrar("main", "reinicio-motivo-falhou", {{"err", gravado.erro()}});
  lib::reiniciar_depois(app);
}

}  // namespace

Resposta hub_pedir(App&, const Args& a) {
  const std::string caminho = a.texto("caminho");
  const std::string metodo = a.texto_opcional("metodo").value_or("GET");
  const auto corpo = a.json_opcional("corpo");
  const auto limite = hub::limite_de_pedido(a.contagem_opcional("timeoutMs"));
  return Resposta::ok(hub::pedir(caminho, metodo, corpo, limite));
}

Resposta hub_parear(App& app, const Args& a) {
  const std::string link = a.texto("link");
  lib::json r = hub::parear(link);
  if (r["ok"] == true) reiniciar_por(app, "O painel foi reiniciado para se conectar ao hub pareado.");
  return Resposta::ok(std::move(r));
}

Resposta hub_alvos(App&, const Args& a) {
  const json& ids = a.valor("ids");
  if (ids.is_null()) {
    hub::alvos().esquecer();
    return Resposta::ok();
  }
  if (!ids.is_array() || !std::all_of(ids.begin(), ids.end(), [](const json& v) { return v.is_string(); }))
    return Resposta::erro("ids: lista de textos ou null");
  std::vector<std::string> lista;
  lista.reserve(ids.size());
  for (const auto& v : ids) lista.push_back(v.get<std::string>());
  return Resposta::de(hub::alvos().informar(std::move(lista), a.contagem_opcional("aplicados").value_or(0)));
}

Resposta conector_info(App&, const Args&) {
  return Resposta::ok(conector::info());
}

Resposta conector_ativar(App& app, const Args& a) {
  const bool ativo = a.flag("ativo");
  const auto feito = conector::ativar(ativo);
  lib::json r{{"msg", feito ? *feito : feito.erro()}, {"ok", feito.ok()}};
  if (r["ok"] == true) {
    reiniciar_por(app, ativo ? "O painel foi reiniciado para usar este PC como armazenamento do hub."
                             : "O painel foi reiniciado para deixar de usar este PC como armazenamento do hub.");
  }
  return Resposta::ok(std::move(r));
}

}  // namespace ponte
