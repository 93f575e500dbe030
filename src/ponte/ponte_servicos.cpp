// The brain relay and the list of Tailscale peers: two task commands whose
// work blocks (an HTTP exchange, a child process) and that never reject.

#include <stdlib.h>

#include <chrono>
#include <filesystem>

#include "app.h"
#include "dados.h"
#include "hub.h"
#include "hub_ligacao.h"
#include "http.h"
#include "processos.h"
#include "ponte.h"
#include "texto.h"

namespace ponte {

namespace {

using lib::json;

// A brain's answer is a sentence or a plan, not a layout: its own bound.
constexpr std::size_t LIMITE_RESPOSTA_BRAIN = 10'485'760;

std::string texto_de(const json& objeto, const char* chave) {
  if (!objeto.is_object()) return {};
  auto it = objeto.find(chave);
  return it != objeto.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The brain's request: the settings are read afresh on every call; the token
// goes only to the brain's own origin and nowhere else (not to a host that a
// redirect names, not into any log).
json agir_no_brain(const json& corpo) {
  const json config = dados::ler_config();
  const json brain = config.is_object() && config.contains("brain") ? config.at("brain") : json();
  std::string url = texto::aparar(texto_de(brain, "url"));
  while (!url.empty() && url.back() == '/') url.pop_back();
  if (!url.starts_with("http://") && !url.starts_with("https://"))
    return {{"code", 0}, {"data", nullptr}, {"err", "brain nao configurado"}};
  const std::string token = texto_de(brain, "token");

  http::Pedido p;
  p.metodo = "POST";
  p.url = url + "/api/agent/act";
  p.cabecalhos.push_back({"content-type", "application/json"});
  if (!token.empty()) p.cabecalhos_da_origem.push_back({"authorization", "Bearer " + token});
  p.corpo = texto::json_compacto(corpo);
  p.limite = std::chrono::seconds(30);
  auto cli = hub::agente();
  // The reply is held whole: it is read only up to the hub's own limit.
  const auto t = http::trocar(cli, p, LIMITE_RESPOSTA_BRAIN);
  if (!t.respondeu) return {{"code", 0}, {"data", nullptr}, {"err", t.falha}};
  if (t.excedeu)
    return {{"code", 0}, {"data", nullptr}, {"err", "resposta do brain acima de " + std::to_string(LIMITE_RESPOSTA_BRAIN) + " bytes"}};
  if (t.interrompida) return {{"code", 0}, {"data", nullptr}, {"err", "a resposta do brain se interrompeu"}};
  bool fundo = false;
  auto dados = dados::analisar_json(t.corpo, dados::PROFUNDIDADE_JSON, &fundo);
  if (fundo)
    return {{"code", 0}, {"data", nullptr},
            {"err", "resposta do brain aninhada em mais de " + std::to_string(dados::PROFUNDIDADE_JSON) + " niveis"}};
  return {{"code", t.cabeca.status}, {"data", dados ? std::move(*dados) : json(nullptr)}};
}

// The peers of `tailscale status --json`, in the order of their keys.
json peers_de(std::string_view saida) {
  json r = json::array();
  const json j = dados::analisar_json(saida).value_or(json());
  if (!j.is_object()) return r;
  const auto peers = j.find("Peer");
  if (peers == j.end() || !peers->is_object()) return r;
  for (const auto& p : *peers) {  // an object iterates in key order
    if (!p.is_object() || !p.contains("HostName") || !p.at("HostName").is_string()) continue;
    std::string dns = texto_de(p, "DNSName");
    while (!dns.empty() && dns.back() == '.') dns.pop_back();
    const auto online = p.find("Online");
    const auto ips = p.find("TailscaleIPs");
    r.push_back({{"host", p.at("HostName")},
                 {"dns", dns},
                 {"os", p.contains("OS") ? p.at("OS") : json(nullptr)},
                 {"online", online != p.end() && online->is_boolean() && online->get<bool>()},
                 {"ip", ips != p.end() && ips->is_array() && !ips->empty() ? (*ips)[0] : json(nullptr)}});
  }
  return r;
}

// Runs tailscale with its standard output in a private folder of its own;
// the output, or none when the tool could not be started.
std::optional<std::string> saida_do_tailscale() {
  namespace fs = std::filesystem;
  std::string modelo = (fs::temp_directory_path() / "lumeride-tailscale-XXXXXX").string();
  if (!::mkdtemp(modelo.data())) return std::nullopt;
  const fs::path pasta = modelo;
  plataforma::PedidoFilho pedido;
  pedido.argv = {"tailscale", "status", "--json"};
  pedido.saida = pasta / "saida.json";
  std::optional<std::string> saida;
  const auto filho = plataforma::iniciar_filho(pedido);
  if (filho) {
    filho->esperar();  // its exit status is not looked at: only what it printed
    saida = dados::ler_texto(*pedido.saida);
  }
  std::error_code ec;
  fs::remove_all(pasta, ec);
  return saida;
}

}  // namespace

Resposta brain_agir(App&, const Args& a) { return Resposta::ok(agir_no_brain(a.valor("corpo"))); }

Resposta tailscale_peers(App&, const Args&) {
  const auto saida = saida_do_tailscale();
  return Resposta::ok(saida ? peers_de(*saida) : json::array());
}

}  // namespace ponte
