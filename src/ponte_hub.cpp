// Commands of the hub link: relayed requests, pairing and the storage connector.
// Their work blocks (HTTP, files, the credential store); they run as tasks.

#include <exception>

#include "app.h"
#include "conector.h"
#include "fio.h"
#include "hub_ligacao.h"
#include "ponte.h"

namespace ponte {

namespace {

// Runs the work; a fatal error or any other exception that ends it gives the
// caller `falhou` with its text instead of a rejection.
template <typename Trabalho, typename Falhou>
lib::json protegido(Trabalho&& trabalho, Falhou&& falhou) {
  try {
    return trabalho();
  } catch (const std::exception& e) {
    return falhou(std::string(e.what()));
  }
}

}  // namespace

Resposta hub_pedir(App&, const Args& a) {
  const std::string caminho = a.texto("caminho");
  const std::string metodo = a.texto_opcional("metodo").value_or("GET");
  const auto corpo = a.json_opcional("corpo");
  const auto limite = hub::limite_de_pedido(a.contagem_opcional("timeoutMs"));
  return Resposta::ok(protegido([&] { return hub::pedir(caminho, metodo, corpo, limite); },
                                [](std::string erro) { return hub::resposta_falha(std::move(erro)); }));
}

Resposta hub_parear(App& app, const Args& a) {
  const std::string link = a.texto("link");
  lib::json r = protegido([&] { return hub::parear(link); },
                          [](const std::string&) { return lib::json{{"ok", false}}; });
  if (r["ok"] == true) lib::reiniciar_depois(app);
  return Resposta::ok(std::move(r));
}

Resposta conector_info(App&, const Args&) {
  return Resposta::ok(protegido([] { return conector::info(); }, [](const std::string&) {
    return lib::json{{"ativo", false}, {"id", nullptr}, {"remoto", false}};
  }));
}

Resposta conector_ativar(App& app, const Args& a) {
  const bool ativo = a.flag("ativo");
  lib::json r = protegido(
      [&] {
        const auto feito = conector::ativar(ativo);
        return lib::json{{"msg", feito ? *feito : feito.erro()}, {"ok", feito.ok()}};
      },
      [](std::string erro) { return lib::json{{"msg", std::move(erro)}, {"ok", false}}; });
  if (r["ok"] == true) lib::reiniciar_depois(app);
  return Resposta::ok(std::move(r));
}

}  // namespace ponte
