// The update check and its notice: the manifest fetched 10 s after the start
// and every 30 minutes, kept whole for the hand-over, and announced to the
// interface and the desktop when it offers a newer version.

#include <charconv>
#include <mutex>
#include <thread>
#include <vector>

#include "app.h"
#include "avisos.h"
#include "contexto.h"
#include "dados.h"
#include "hub.h"
#include "sistema.h"
#include "texto.h"
#include "variaveis.h"

namespace sistema {
namespace {

using namespace std::chrono_literals;

std::mutex trava_manifesto;
// Empty until the first successful check. A later check that fails leaves the previous manifest in
// place.
std::optional<json> ultimo_manifesto;

// The last notice shown: which version, and when.
struct UltimoAviso {
  std::mutex trava;
  std::string versao;
  // Empty until the first notice, so that one is never held back.
  std::optional<Instante> quando;
};
UltimoAviso ultimo_aviso;

constexpr auto ESPERA_INICIAL = 10s;
constexpr auto INTERVALO = 1800s;
constexpr auto LIMITE_PEDIDO = 15s;
// Six hours, or twelve check intervals, before the same version is announced on the desktop again.
constexpr auto REPETIR_AVISO_APOS = 21600s;

// One part of a version: digits with at most one leading "+"; anything else is 0.
std::uint64_t numero_da_parte(std::string_view p) {
  // from_chars takes no plus sign, so one is removed by hand: "+3" gives 3, while "++3" and
  // "3-beta" give 0.
  if (p.starts_with('+')) p.remove_prefix(1);
  if (p.empty()) return 0;
  std::uint64_t v = 0;
  const auto [fim, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
  if (ec != std::errc() || fim != p.data() + p.size()) return 0;
  return v;
}

std::vector<std::uint64_t> partes(std::string_view v) {
  std::vector<std::uint64_t> r;
  for (;;) {
    const auto ponto = v.find('.');
    r.push_back(numero_da_parte(v.substr(0, ponto)));
    if (ponto == std::string_view::npos || r.size() == 3) return r;
    v.remove_prefix(ponto + 1);
  }
}

// One check. Each failure ends it silently, and the loop in checar_update tries again after the
// next interval.
void checar(lib::App& app, const Servicos& s) {
  http::Pedido p;
  p.url = endereco_manifesto();
  p.limite = std::chrono::duration_cast<std::chrono::milliseconds>(LIMITE_PEDIDO);
  const auto r = hub::agente().enviar(p);
  if (!r.ok() || r.resposta->status >= 400) return;
  auto m = dados::analisar_json(r.resposta->corpo);
  if (!m) return;
  // Stored before the versions are compared, so the hand-over works from the latest manifest even
  // when it offers nothing newer.
  guardar_manifesto(*m);

  const std::string versao = versao_oferecida(*m);
  if (!versao_mais_nova(versao, s.versao)) return;
  // The event passes on the notes in whatever JSON type they have, or null; the desktop notice
  // uses them only when they are text.
  json notas = nullptr;
  if (m->is_object())
    if (const auto n = m->find("notas"); n != m->end()) notas = *n;
  // Sent at every check that finds a newer version; only the desktop notice is limited by
  // avisar_update.
  app.emitir("update", {{"versao", versao}, {"notas", notas}});
  avisar_update(app, s, versao, notas.is_string() ? notas.get<std::string>() : std::string());
}

}  // namespace

Servicos servicos_do_programa() {
  Servicos s;
  s.versao = std::string(contexto::pacote().versao_texto);
  s.agora = [] { return std::chrono::steady_clock::now(); };
  // Always true, so with these services the loop in checar_update does not end; another Servicos
  // can end it by returning false.
  s.dormir = [](std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d);
    return true;
  };
  // A click on the notice only brings the window forward: it has no id.
  s.mostrar = [](lib::App& app, const std::string& titulo, const std::string& texto) {
    return avisos::mostrar(app, "", titulo, texto);
  };
  return s;
}

// Gives an empty text when the field is missing or not text. That reads as version 0, which
// versao_mais_nova never finds newer than anything.
std::string versao_oferecida(const json& m) {
  if (!m.is_object()) return "";
  const auto d = m.find("desktop");
  if (d == m.end() || !d->is_object()) return "";
  const auto v = d->find("versao");
  return v != d->end() && v->is_string() ? v->get<std::string>() : "";
}

// Compares numbers, not text: "1.10.0" is newer than "1.9.3" because 10 > 9. When the shared parts
// are equal the longer version wins, so "1.2.0" counts as newer than "1.2".
bool versao_mais_nova(std::string_view candidata, std::string_view atual) {
  const auto a = partes(candidata);
  const auto b = partes(atual);
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) return a[i] > b[i];
  return a.size() > b.size();
}

std::string endereco_manifesto() {
  return variaveis::texto("LUMERIDE_UPDATE_URL").value_or(std::string(URL_MANIFESTO_PADRAO));
}

// Returns a copy made under the lock, so the caller can read it while a check stores the next one.
std::optional<json> manifesto() {
  std::lock_guard l(trava_manifesto);
  return ultimo_manifesto;
}

void guardar_manifesto(json m) {
  std::lock_guard l(trava_manifesto);
  ultimo_manifesto = std::move(m);
}

void checar_update(lib::App& app) { checar_update(app, servicos_do_programa()); }

void checar_update(lib::App& app, const Servicos& s) {
  // Blocks the calling thread for as long as dormir returns true. The interval counts from the end
  // of one check to the start of the next.
  if (!s.dormir(ESPERA_INICIAL)) return;
  do checar(app, s);
  while (s.dormir(INTERVALO));
}

// The lock covers only the decision and the record, and is released before the notice is shown, so
// a slow desktop does not hold up another caller. A different version is announced at once,
// whatever the time since the last notice.
void avisar_update(lib::App& app, const Servicos& s, const std::string& versao, const std::string& notas) {
  {
    std::lock_guard l(ultimo_aviso.trava);
    const Instante agora = s.agora();
    if (ultimo_aviso.quando && ultimo_aviso.versao == versao && agora - *ultimo_aviso.quando < REPETIR_AVISO_APOS)
      return;
    // Set before the attempt: a notice that fails counts as shown.
    ultimo_aviso.versao = versao;
    ultimo_aviso.quando = agora;
  }
  std::string corpo = "Versão " + versao + " pronta para instalar. Clique no botão ⬆ " + versao + " no topo do painel.";
  // Cut by code points, so a multi-byte character is not split at the limit.
  if (!notas.empty()) corpo += "\n" + texto::primeiros_codepoints(notas, 300);
  if (auto mostrado = s.mostrar(app, "Atualização do Lumeride disponível", corpo); !mostrado)
    dados::registrar("main", "update-aviso-falhou", {{"err", mostrado.erro()}});
}

}  // namespace sistema
