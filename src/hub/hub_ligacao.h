#pragma once
// The link to the hub: requests relayed for the interface, pairing with a hub
// from a link, the resources of the `hub` scheme and the event stream. Every
// request carries the hub token in `x-lumeride-token` (pairing excepted), and
// only to the hub's own origin: a redirect elsewhere loses the header.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "alvos.h"
#include "hub.h"
#include "resultado.h"

namespace lib { class App; }

namespace hub {

using json = nlohmann::json;

inline constexpr std::string_view CABECALHO_TOKEN = "x-lumeride-token";

// ---------------------------------------------------------------- relayed requests

// What a relayed answer may carry: the largest layout the hub keeps (16 MiB,
// LIMITE_LAYOUT in servidor/worker/hub.js; a panel publishes at most 15,
// MAX_LAYOUT_BYTES in dist/app/sincronia/registros.js) with room to spare.
inline constexpr std::size_t LIMITE_CORPO_PEDIDO = 17u << 20;

// The time limit of a relayed request from the interface's `timeoutMs`:
// 5000 ms when absent, else held between 500 and 120000 ms.
std::chrono::milliseconds limite_de_pedido(std::optional<std::uint64_t> timeout_ms);

// A hub path: not empty, begins with "/" but not with "//".
bool caminho_aceito(std::string_view caminho);

// The answer records of a relayed request (RespostaHttp):
// {code: 0, data: null, err} when no HTTP answer came;
// {code, data} when the body is JSON; {code, data: null, raw} when it is not.
json resposta_falha(std::string err);
json resposta_http(long status, std::string_view corpo);

// Relays one request to the hub and reads its answer (at most
// LIMITE_CORPO_PEDIDO of body: a longer one is refused, {code, data: null,
// err}; a broken body counts as empty text).
json pedir(const ConfigHub& config, std::string_view caminho, std::string_view metodo,
           const std::optional<json>& corpo, std::chrono::milliseconds limite);
json pedir(std::string_view caminho, std::string_view metodo, const std::optional<json>& corpo,
           std::chrono::milliseconds limite);

// ---------------------------------------------------------------- pairing

inline constexpr std::string_view TIPO_PAINEL = "painel-linux";

// A pairing link read: its origin and code, or the text that refuses it.
struct LinkPareamento {
  std::string origem;  // scheme://host[:port], the port only when not the default
  std::string codigo;  // the first query pair named "c", form-decoded
};
lib::Resultado<LinkPareamento> ler_link(std::string_view link);

// POST {url}/pair with a JSON body, 15 s, without the token. The answer's body
// as a JSON object ({} when it is not one), or the client's text when no
// answer came.
lib::Resultado<json> enviar_pareamento(const std::string& url_base, const json& corpo);

// The name this computer gives itself when pairing.
std::string nome_para_pareamento();

// Pairs with the hub a link names and writes hub.json: {msg, ok}, or {ok: false}
// alone when the work itself failed. Does not restart.
json parear(std::string_view link);

// ---------------------------------------------------------------- the `hub` scheme

inline constexpr std::size_t LIMITE_CORPO_RECURSO = 16'777'216;

// One answer of the scheme. Without `tipo` the answer has no header at all;
// with it, `content-type` is `tipo` and `cache-control` is "max-age=60".
struct RespostaRecurso {
  int status = 0;
  std::optional<std::string> tipo;
  std::string corpo;
};

// The request filter: 403 for anyone but `ui` and any method but GET; none
// when the request goes on to servir_recurso.
std::optional<RespostaRecurso> filtrar_recurso(std::string_view rotulo, std::string_view metodo);

// The hub path of a scheme request: its path ("/" when empty) and query.
std::string caminho_de_recurso(std::string_view caminho, std::optional<std::string_view> consulta);

// Fetches a hub resource with the token; blocks up to 15 s.
RespostaRecurso servir_recurso(const ConfigHub& config, std::string_view caminho);
RespostaRecurso servir_recurso(std::string_view caminho);

// ---------------------------------------------------------------- event stream

// The longest line of the event stream read; a longer one is skipped to its
// end unread and its event dropped. Events carry no photos: the largest is a
// note with its ink, which the hub takes up to 8 MiB, plus its fields.
inline constexpr std::size_t LIMITE_LINHA_EVENTOS = 9 * 1024 * 1024;
// The longest event id kept (and sent back as Last-Event-ID).
inline constexpr std::size_t LIMITE_ID_EVENTO = 256;

// Reads a server-sent event stream as it arrives, in pieces of any size, in
// time linear in its length. Lines end at LF (a CR before it is dropped);
// "data:" lines gather, their leading white space removed, with no separator;
// "id:" sets the id that the next blank line makes the last one seen; a blank
// line delivers what was gathered, if anything; every other line is ignored.
// A line, or an event's data, longer than `limite` drops that event.
class LeitorEventos {
 public:
  explicit LeitorEventos(std::size_t limite = LIMITE_LINHA_EVENTOS) : limite_(limite) {}

  // False when a line is not UTF-8: the stream counts as broken there.
  bool receber(std::string_view pedaco, const std::function<void(const std::string&)>& ao_evento);

  // The id of the last event closed, empty when none named one.
  const std::string& ultimo_id() const { return ultimo_id_; }
  void retomar_de(std::string id) { ultimo_id_ = id_ = std::move(id); }
  // Events dropped for their size so far.
  std::size_t descartados() const { return descartados_; }

 private:
  void descartar();
  bool linha_lida(const std::function<void(const std::string&)>& ao_evento);

  std::size_t limite_;
  std::string linha_;
  std::string dados_;
  std::string id_;          // set by "id:" lines
  std::string ultimo_id_;   // id_ as the last blank line found it
  bool pulando_linha_ = false;  // inside a line too long: read to its end, kept nowhere
  bool evento_perdido_ = false; // the event under way lost a line: it delivers nothing
  std::size_t descartados_ = 0;
};

inline constexpr std::chrono::seconds PAUSA_EVENTOS{2};
// Silence after which TCP probes ask whether the hub is still there.
inline constexpr std::chrono::seconds MANTER_VIVO_EVENTOS{15};

// One connection to GET /events: `hub-conexao` true once the hub answers with
// a status below 400, a `hub-evento` per event (its text as it came, numbered),
// `hub-conexao` false when the stream ends or breaks. `ultimo_id`, the id of
// the last event seen, goes to the hub's own origin as Last-Event-ID (when not
// empty) and is kept up to date. With `alvos`, an event for a window the
// interface does not hold is dropped (and logged, a line per doubling of the
// count) and the events passed are numbered by it.
void conectar_eventos(const ConfigHub& config, lib::App& app, std::string& ultimo_id, Alvos* alvos = nullptr);
void conectar_eventos(const ConfigHub& config, lib::App& app);

// Connects again `pausa` after each connection while `continuar` says so.
void seguir_eventos(const ConfigHub& config, lib::App& app, const std::function<bool()>& continuar,
                    std::chrono::milliseconds pausa = PAUSA_EVENTOS, Alvos* alvos = nullptr);

// The event-stream thread's body: seguir_eventos with the process's settings,
// the usual pause and the process's record of the interface's windows, for
// the life of the process.
[[noreturn]] void eventos(lib::App& app);

}  // namespace hub
