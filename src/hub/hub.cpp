/*
 * Settles which hub the panel uses and guards the port of the local one. The settings are computed
 * once, published through an atomic flag and then read without a lock, so iniciar must come before
 * config, token and mesma_origem. The local gate is a small state machine under one mutex: arming
 * and new generations put it in the starting state, a watcher's report settles it, and liberado
 * waits for that. token_de asks the gate before it reads the local token file.
 */
#include "hub.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "dados.h"
#include "fatal.h"
#include "texto.h"
#include "variaveis.h"

namespace hub {

namespace {

using dados::json;

// A string member of an object; other types and non-objects give none.
std::optional<std::string> texto_de(const json& j, const char* chave) {
  if (!j.is_object()) return std::nullopt;
  const auto it = j.find(chave);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The first source that gives a value.
template <typename... Fontes>
std::string primeiro(Fontes&&... fontes) {
  // The fold stops calling sources once one has given a value. An empty string counts as a value:
  // "url": "" in hub.json hides the url in the configuration tree and leads to local mode.
  std::optional<std::string> v;
  ((v || (v = fontes())), ...);
  return v.value_or("");
}

std::optional<ConfigHub> g_config;
std::atomic<bool> g_pronta{false};
std::once_flag g_uma_vez;

enum class EstadoLocal { desarmado, iniciando, no_ar, fora };
std::mutex g_trava_local;
std::condition_variable g_sinal_local;
EstadoLocal g_local = EstadoLocal::desarmado;
// Guarded by g_trava_local, as are the state and the reason. Zero means that no hub has been
// started yet.
std::uint64_t g_geracao = 0;
std::string g_motivo;

}  // namespace

ConfigHub calcular() {
  const auto pasta = dados::pasta();
  const json par = dados::ler_json(pasta / "hub.json").value_or(json::object());
  const json arvore = dados::ler_config();
  json secao = json::object();
  if (arvore.is_object())
    if (const auto it = arvore.find("hub"); it != arvore.end() && it->is_object()) secao = *it;

  std::string url = primeiro([] { return variaveis::texto("LUMERIDE_HUB_URL"); },
                             [&] { return texto_de(par, "url"); },
                             [&] { return texto_de(secao, "url"); });
  // Trim first, then strip slashes; white space before the slashes stays.
  url = texto::aparar(url);
  while (!url.empty() && url.back() == '/') url.pop_back();

  ConfigHub c;
  c.pasta = pasta / "hub-data";
  const auto mais_que = [&](std::string_view prefixo) {
    return url.starts_with(prefixo) && url.size() > prefixo.size();
  };
  c.remoto = mais_que("http://") || mais_que("https://");
  // Returns before token and id are read, so both stay empty in local mode even when a source
  // names them.
  if (!c.remoto) {
    c.url = "http://127.0.0.1:" + std::to_string(PORTA_HUB_LOCAL);
    return c;
  }
  c.url = std::move(url);
  c.token = texto::aparar(primeiro([] { return variaveis::texto("LUMERIDE_HUB_TOKEN"); },
                                   [&] { return texto_de(par, "token"); },
                                   [&] { return texto_de(secao, "token"); }));
  c.id = texto_de(par, "id");
  return c;
}

void iniciar() {
  std::call_once(g_uma_vez, [] {
    g_config = calcular();
    // Stored after g_config is filled: the release here pairs with the acquire in config(), so a
    // thread that sees true also sees the complete settings.
    g_pronta.store(true, std::memory_order_release);
  });
}

const ConfigHub& config() {
  if (!g_pronta.load(std::memory_order_acquire)) lib::fatal("hub::iniciar antes");
  return *g_config;
}

void armar_local() {
  std::lock_guard lk(g_trava_local);
  // Only an unarmed gate changes, so a repeated call cannot reset one that is already open or
  // closed.
  if (g_local == EstadoLocal::desarmado) g_local = EstadoLocal::iniciando;
}

std::uint64_t nova_geracao_local() {
  std::lock_guard lk(g_trava_local);
  if (g_local == EstadoLocal::desarmado) return 0;
  g_local = EstadoLocal::iniciando;
  g_motivo.clear();
  g_sinal_local.notify_all();
  // Incremented before it is returned, so the first generation is 1 and 0 stays free to mean "not
  // armed".
  return ++g_geracao;
}

void definir_local(std::uint64_t geracao, bool no_ar, std::string motivo) {
  std::lock_guard lk(g_trava_local);
  // If hub 1 ends after hub 2 was started, its late report carries 1 against the current 2 and is
  // dropped. Zero needs its own test because it would equal the counter before the first start.
  if (geracao == 0 || geracao != g_geracao) return;
  g_local = no_ar ? EstadoLocal::no_ar : EstadoLocal::fora;
  g_motivo = std::move(motivo);
  g_sinal_local.notify_all();
}

lib::Resultado<> liberado(const ConfigHub& c, std::chrono::milliseconds limite) {
  if (c.remoto) return {};
  std::unique_lock lk(g_trava_local);
  // The lock is released while waiting, so definir_local can settle the state. The result is not
  // needed: after a timeout the state is still the starting one and the switch reports it. With
  // the default limit of zero it does not wait.
  g_sinal_local.wait_for(lk, limite, [] { return g_local != EstadoLocal::iniciando; });
  switch (g_local) {
    case EstadoLocal::desarmado:
    case EstadoLocal::no_ar: return {};
    case EstadoLocal::iniciando: return lib::falha("o hub local ainda nao esta ouvindo");
    case EstadoLocal::fora: return lib::falha(g_motivo);
  }
  return {};
}

bool local_fora() {
  std::lock_guard lk(g_trava_local);
  return g_local == EstadoLocal::fora;
}

std::string token_de(const ConfigHub& c) {
  if (c.remoto) return c.token;
  if (!liberado(c)) return {};  // whoever holds the port now gets no token
  // The local hub may write a new token at any time: read it afresh.
  const auto bytes = dados::ler_bytes(c.pasta / "token");
  // An unreadable file and invalid UTF-8 both give an empty token, the same answer as a closed
  // gate.
  if (!bytes || !texto::utf8_valido(*bytes)) return {};
  return texto::aparar(*bytes);
}

std::string token() { return token_de(config()); }

http::Cliente agente() { return http::Cliente(); }

bool mesma_origem(std::string_view url) {
  const auto hub = http::origem_de(config().url);
  if (!hub) return false;
  const auto outra = http::origem_de(url);
  return outra && *outra == *hub;
}

}  // namespace hub
