#pragma once
// The program's HTTP/1.1 client (libcurl): 5 s connect timeout, no proxy, at
// most 5 redirects, one TLS session cache shared by every client.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace http {

struct Cabecalho {
  std::string nome;
  std::string valor;
};

struct Pedido {
  std::string metodo = "GET";
  std::string url;
  std::vector<Cabecalho> cabecalhos;
  // Sent only to the origin of `url`: dropped when a redirect leaves it
  // (the hub token never reaches another host).
  std::vector<Cabecalho> cabecalhos_da_origem;
  std::optional<std::string> corpo;
  std::optional<std::chrono::milliseconds> limite;  // whole-request timeout
};

struct Resposta {
  long status = 0;
  std::vector<Cabecalho> cabecalhos;
  std::string corpo;
  std::string url;  // after redirects

  std::optional<std::string> cabecalho(std::string_view nome) const;  // case-insensitive
};

struct Falha {
  std::string texto;
  bool tempo_esgotado = false;
};

struct Resultado {
  std::optional<Resposta> resposta;  // any HTTP status counts as an answer
  Falha falha;                       // set when there is no answer
  bool ok() const { return resposta.has_value(); }
};

// Parsed origin of a URL: scheme and host in lower case, port made explicit
// from the scheme's default when not written.
struct Origem {
  std::string esquema;
  std::optional<std::string> host;
  std::optional<int> porta;
  bool operator==(const Origem&) const = default;
};
std::optional<Origem> origem_de(std::string_view url);

// The URL as the URL standard's parser would send it for http(s): tabs and
// newlines removed, C0 controls and spaces trimmed from both ends, a path's
// backslashes made slashes, the characters of the path and the query that
// the standard percent-encodes encoded (existing escapes kept), and the
// fragment dropped. Scheme and authority stay as written.
std::string url_como_enviada(std::string_view url);

class Cliente {
 public:
  Cliente();
  Resultado enviar(const Pedido& pedido);
  // Streams the body: `ao_receber` gets each piece after the status is known
  // (in `cabeca`) and returns false to stop; the Resposta then has no body.
  Resultado enviar_fluxo(const Pedido& pedido,
                         const std::function<bool(const Resposta& cabeca, std::string_view pedaco)>& ao_receber);

  std::chrono::milliseconds limite_conexao{5000};
  int max_redirecionamentos = 5;
  // TCP keep-alive: probes after this much silence, then at this interval, so
  // a long-lived connection whose peer vanished (sleep, network change) fails
  // instead of waiting forever. Off when unset.
  std::optional<std::chrono::seconds> manter_vivo;
};

// One exchange whose body is kept up to a limit.
struct Troca {
  bool respondeu = false;     // an HTTP answer began (any status)
  Resposta cabeca;            // its status and headers
  std::string corpo;
  bool excedeu = false;       // the body went past the limit: `corpo` holds its first part
  bool interrompida = false;  // the body broke off (read failure, time limit)
  std::string falha;          // no answer at all: the client's text
};

// Sends `p` and keeps at most `limite` bytes of the body. `aceitar` sees the
// head before the first body byte and may refuse the body, which is then not read.
Troca trocar(Cliente& cli, const Pedido& p, std::size_t limite,
             const std::function<bool(const Resposta&)>& aceitar = nullptr);

}  // namespace http
