/*
 * Sends HTTP/1.1 requests through libcurl and follows redirects itself, so that each hop can
 * change the method, body and headers. Both ways of sending end in executar, which checks the
 * request and then loops: build the header list, set up the one easy handle, perform, and return
 * or resolve Location into the next target. Salto carries a hop's state between libcurl's
 * callbacks and that loop. TLS sessions are shared by the whole process behind locks. A
 * size-limited exchange is built on the streaming form, and the origin parser supplies what the
 * redirect rule compares.
 */
#include "http.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>

#include "texto.h"

namespace http {

namespace {

// ---------------------------------------------------------------- libcurl set-up

void iniciar_curl() {
  // Global initialisation must come before other libcurl use and happen once, whichever thread
  // arrives first; origem_de calls this too because it can run before a Cliente exists.
  static std::once_flag feito;
  std::call_once(feito, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One TLS session cache for every client of the process, so a new client
// resumes sessions instead of doing full handshakes. Connections themselves
// are not shared: each request has its own.
class Partilha {
 public:
  // Returns null if the share could not be created, and that outcome is kept for good; configurar
  // then works without sharing.
  static CURLSH* obter() {
    static std::once_flag feito;
    static CURLSH* sh = nullptr;
    std::call_once(feito, [] { sh = criar(); });
    return sh;
  }

 private:
  // One mutex for each kind of data libcurl can lock, so unrelated kinds do not wait for each
  // other.
  static std::array<std::mutex, CURL_LOCK_DATA_LAST>& travas() {
    static std::array<std::mutex, CURL_LOCK_DATA_LAST> t;
    return t;
  }
  // libcurl calls this pair around each use of the shared data, from whichever thread runs a
  // transfer. Both must pick the same mutex for the same kind; the modulo keeps the index inside
  // the array.
  static void travar(CURL*, curl_lock_data d, curl_lock_access, void*) {
    travas()[static_cast<std::size_t>(d) % CURL_LOCK_DATA_LAST].lock();
  }
  static void destravar(CURL*, curl_lock_data d, void*) {
    travas()[static_cast<std::size_t>(d) % CURL_LOCK_DATA_LAST].unlock();
  }
  static CURLSH* criar() {
    CURLSH* sh = curl_share_init();
    if (!sh) return nullptr;
    // The lock functions are set before any data is shared. If one option is refused the whole
    // share is given up, so it is never used without locks.
    if (curl_share_setopt(sh, CURLSHOPT_LOCKFUNC, &Partilha::travar) != CURLSHE_OK ||
        curl_share_setopt(sh, CURLSHOPT_UNLOCKFUNC, &Partilha::destravar) != CURLSHE_OK ||
        curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
      curl_share_cleanup(sh);
      return nullptr;
    }
    return sh;
  }
};

// Owners of libcurl's handles, each freed by its own function.
template <auto Liberar>
struct Apaga {
  template <class T>
  void operator()(T* p) const { Liberar(p); }
};
using Easy = std::unique_ptr<CURL, Apaga<curl_easy_cleanup>>;
using Lista = std::unique_ptr<curl_slist, Apaga<curl_slist_free_all>>;
using Url = std::unique_ptr<CURLU, Apaga<curl_url_cleanup>>;
using TextoCurl = std::unique_ptr<char, Apaga<curl_free>>;

const std::string& agente_padrao() {
  static const std::string a = std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
  return a;
}

// ---------------------------------------------------------------- small text helpers

bool contem_controle(std::string_view s) {
  // The explicit length 3 makes the NUL part of the set. CR or LF would start a new line in the
  // request, and a NUL would cut the text where it is passed as a C string.
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string_view aparar_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // The end also loses CR and LF, since libcurl delivers a header line with its line ending.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool tem_cabecalho(const std::vector<Cabecalho>& cs, std::string_view nome) {
  return std::any_of(cs.begin(), cs.end(), [&](const Cabecalho& c) { return texto::iguais_sem_caixa(c.nome, nome); });
}

void remover_cabecalhos(std::vector<Cabecalho>& cs, std::initializer_list<std::string_view> nomes) {
  std::erase_if(cs, [&](const Cabecalho& c) {
    return std::any_of(nomes.begin(), nomes.end(), [&](std::string_view n) { return texto::iguais_sem_caixa(c.nome, n); });
  });
}

// WHATWG serialisation of an IPv6 address: lower-case hex pieces, the first
// longest run of two or more zero pieces written as "::".
std::string ipv6_normal(const unsigned char (&b)[16]) {
  unsigned pecas[8];
  for (int i = 0; i < 8; ++i) pecas[i] = (static_cast<unsigned>(b[2 * i]) << 8) | b[2 * i + 1];
  // Starting at a length of 1 means a lone zero piece is never shortened, and the strict
  // comparison below keeps the first of equal runs: 2001:db8:0:0:1:0:0:1 becomes
  // 2001:db8::1:0:0:1.
  int melhor = -1, melhor_n = 1;
  for (int i = 0; i < 8;) {
    if (pecas[i] != 0) { ++i; continue; }
    int j = i;
    while (j < 8 && pecas[j] == 0) ++j;
    if (j - i > melhor_n) { melhor = i; melhor_n = j - i; }
    i = j;
  }
  std::string r = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == melhor) {
      // An earlier piece has already written its own ':', so one more completes the "::"; at the
      // very start both are needed. For seven zeros and a 1, this writes "::", skips to piece 7
      // and ends as "[::1]".
      r += (i == 0) ? "::" : ":";
      i += melhor_n - 1;
      continue;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "%x", pecas[i]);
    r += buf;
    if (i != 7) r += ':';
  }
  return r + "]";
}

// ---------------------------------------------------------------- one transfer

bool e_redirecionamento(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// State of one hop, seen by libcurl's callbacks.
struct Salto {
  CURL* easy = nullptr;
  // Null when the body is to be collected in resposta.corpo instead of being streamed.
  const std::function<bool(const Resposta&, std::string_view)>* fluxo = nullptr;

  Resposta resposta;
  bool descartar_corpo = false;  // a redirect we follow: its body is of no use
  bool parado = false;           // the streaming callback asked to stop
  std::exception_ptr erro;       // thrown by the streaming callback

  // Runs once per header line. Returning n tells libcurl that the line was taken; a different
  // count would abort the transfer.
  static size_t ao_cabecalho(char* dados, size_t, size_t n, void* p) {
    auto* s = static_cast<Salto*>(p);
    std::string_view linha(dados, n);
    if (linha.starts_with("HTTP/")) {
      // A new status line (interim 1xx or the response itself): start over.
      s->resposta.cabecalhos.clear();
      s->resposta.status = 0;
      const auto esp = linha.find(' ');
      if (esp != std::string_view::npos) {
        auto cod = linha.substr(esp + 1);
        long v = 0;
        // Parsing stops at the first non-digit, so "404 Not Found" gives 404; without a number the
        // status stays 0.
        std::from_chars(cod.data(), cod.data() + cod.size(), v);
        s->resposta.status = v;
      }
      return n;
    }
    const auto conteudo = aparar_ows(linha);
    if (conteudo.empty()) {
      // End of the headers (of an interim 1xx response, the next status line follows).
      if (s->resposta.status >= 200)
        s->descartar_corpo = e_redirecionamento(s->resposta.status) && s->resposta.cabecalho("location");
      return n;
    }
    // The untrimmed line is tested here, because trimming has already removed the leading blank
    // that marks a continuation.
    if ((linha.front() == ' ' || linha.front() == '\t') && !s->resposta.cabecalhos.empty()) {
      // Obsolete line folding: continues the previous value.
      s->resposta.cabecalhos.back().valor += ' ';
      s->resposta.cabecalhos.back().valor += conteudo;
      return n;
    }
    const auto dp = conteudo.find(':');
    // A line without a colon is no header; it is skipped and the transfer goes on.
    if (dp == std::string_view::npos) return n;
    s->resposta.cabecalhos.push_back(
        {std::string(aparar_ows(conteudo.substr(0, dp))), std::string(aparar_ows(conteudo.substr(dp + 1)))});
    return n;
  }

  static size_t ao_corpo(char* dados, size_t, size_t n, void* p) {
    auto* s = static_cast<Salto*>(p);
    // Claiming the bytes as consumed lets the transfer finish normally; the redirect's body
    // reaches neither the answer nor the callback.
    if (s->descartar_corpo) return n;
    if (!s->fluxo) {
      s->resposta.corpo.append(dados, n);
      return n;
    }
    // Filled before the first callback, so the callback sees a head with status, headers and URL
    // although the transfer is still running.
    if (s->resposta.url.empty()) {
      if (char* u = nullptr; curl_easy_getinfo(s->easy, CURLINFO_EFFECTIVE_URL, &u) == CURLE_OK && u)
        s->resposta.url = u;
    }
    try {
      if ((*s->fluxo)(s->resposta, std::string_view(dados, n))) return n;
    } catch (...) {
      // An exception must not unwind through libcurl's C frames, so it is kept here and executar
      // throws it again after curl_easy_perform returns.
      s->erro = std::current_exception();
    }
    s->parado = true;
    return 0;  // any short count makes libcurl abort the transfer
  }
};

// Describes the request of one hop. executar keeps one that evolves over redirects and sends a
// copy of it.
struct Alvo {
  std::string metodo;
  std::string url;
  std::optional<std::string> corpo;
  std::vector<Cabecalho> cabecalhos;  // what this hop sends
};

// Builds the list that the returned owner frees; it must outlive the transfer, because libcurl
// does not copy it. The list pointer is replaced only after a successful append, since a null
// result would lose what was already built.
Lista montar_cabecalhos(const Alvo& a) {
  curl_slist* l = nullptr;
  auto juntar = [&](const std::string& linha) {
    if (curl_slist* n = curl_slist_append(l, linha.c_str())) l = n;
  };
  for (const auto& c : a.cabecalhos) {
    // "Name;" is libcurl's way to send a header with an empty value
    // ("Name:" would remove it).
    juntar(c.valor.empty() ? c.nome + ";" : c.nome + ": " + c.valor);
  }
  // libcurl would otherwise add a form content type to every body, and wait
  // for "100 Continue" before sending large ones.
  if ((a.corpo || a.metodo == "POST") && !tem_cabecalho(a.cabecalhos, "content-type")) juntar("Content-Type:");
  if (!tem_cabecalho(a.cabecalhos, "expect")) juntar("Expect:");
  return Lista(l);
}

// Sets every option of one hop. The target, header list, error buffer and Salto are used through
// pointers, so they must live until curl_easy_perform returns.
void configurar(CURL* e, const Cliente& cli, const Alvo& a, curl_slist* cabecalhos, Salto& s, char* erro,
                std::optional<std::chrono::milliseconds> restante) {
  // The handle is reused across hops, and the reset clears options such as a POST body or custom
  // method of the previous one. Live connections survive it.
  curl_easy_reset(e);
  curl_easy_setopt(e, CURLOPT_URL, a.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for timeouts, which would affect the whole multi-threaded
  // process.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, erro);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // Proxy variables of the environment are never consulted.
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
  // Paths go out exactly as the caller wrote them ("/frames/.." included).
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // followed here, see Cliente::executar
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(cli.limite_conexao.count()));
  if (cli.manter_vivo) {
    // At least one second, so a setting of 0 is not passed on to the socket options.
    const long s = std::max<long>(1, static_cast<long>(cli.manter_vivo->count()));
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, s);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, s);
  }
  // libcurl reads 0 as "no timeout", so the value is never below 1 ms.
  if (restante) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, restante->count())));
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 demands that the certificate names the host being contacted.
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (CURLSH* sh = Partilha::obter()) curl_easy_setopt(e, CURLOPT_SHARE, sh);
  curl_easy_setopt(e, CURLOPT_USERAGENT, agente_padrao().c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, cabecalhos);

  // HEAD comes first, so a body given with it is not sent. NOBODY also stops libcurl from waiting
  // for a body that HEAD answers do not carry.
  if (a.metodo == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (a.corpo || a.metodo == "POST") {
    // The body lives in `a` until the transfer ends: libcurl may point at it.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(a.corpo ? a.corpo->size() : 0));
    // libcurl does not copy this buffer, and the size set above lets it contain NUL bytes. The
    // empty string gives a POST with no body; a null pointer would make libcurl ask a read
    // callback for data.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, a.corpo ? a.corpo->data() : "");
    // Setting the fields turns the request into a POST; for PUT or PATCH with a body only the
    // method name is then replaced.
    if (a.metodo != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, a.metodo.c_str());
  } else if (a.metodo != "GET") {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, a.metodo.c_str());
  }

  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Salto::ao_cabecalho);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &s);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Salto::ao_corpo);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &s);
}

// The absolute URL a Location value names, resolved against the current URL.
std::optional<std::string> resolver(const std::string& base, const std::string& local) {
  Url u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // Setting a URL on a handle that already holds one resolves it as a relative reference: from
  // path /a/b, the value "c" leads to /a/c. Spaces are tolerated and encoded.
  if (curl_url_set(u.get(), CURLUPART_URL, local.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK)
    return std::nullopt;
  char* s = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &s, 0) != CURLUE_OK) return std::nullopt;
  // The text was allocated by libcurl and must be released with curl_free, hence the owner before
  // the copy.
  TextoCurl t(s);
  return std::string(t.get());
}

// A result without an answer; tempo marks a timeout so callers can tell it from other failures.
Resultado falha(std::string texto, bool tempo = false) {
  Resultado r;
  r.falha = {std::move(texto), tempo};
  return r;
}

// Runs the whole exchange. Invalid input and transfer errors come back as a failed Resultado,
// while an exception from the streaming callback is thrown on to the caller.
Resultado executar(const Cliente& cli, const Pedido& p,
                   const std::function<bool(const Resposta&, std::string_view)>* fluxo) {
  // Both header lists are checked before anything is sent. A colon inside a name would move the
  // split between name and value.
  for (const auto* lista : {&p.cabecalhos, &p.cabecalhos_da_origem})
    for (const auto& c : *lista)
      if (c.nome.empty() || contem_controle(c.nome) || c.nome.find(':') != std::string::npos ||
          contem_controle(c.valor))
        return falha("invalid header name or value: " + c.nome);
  if (contem_controle(p.url)) return falha("invalid URL");
  // Accepts the characters HTTP allows in a method token; a space, for instance, would break the
  // request line.
  const bool metodo_ok = !p.metodo.empty() && std::all_of(p.metodo.begin(), p.metodo.end(), [](char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(ch) != std::string_view::npos;
  });
  if (!metodo_ok) return falha("invalid method: " + p.metodo);

  Easy easy(curl_easy_init());
  if (!easy) return falha("could not create an HTTP handle");

  const auto origem = origem_de(p.url);
  // Only meaningful when a limit is set; the loop reads it under that same condition.
  const auto prazo = std::chrono::steady_clock::now() + p.limite.value_or(std::chrono::milliseconds(0));

  Alvo alvo{p.metodo, p.url, p.corpo, p.cabecalhos};
  bool na_origem = true;  // once a redirect has left the origin, it stays left
  for (int saltos = 0;; ++saltos) {
    // The origin-only headers are added to this copy and never to alvo, so they disappear from the
    // next hop as soon as na_origem is false.
    Alvo envio = alvo;
    if (na_origem) envio.cabecalhos.insert(envio.cabecalhos.end(), p.cabecalhos_da_origem.begin(),
                                           p.cabecalhos_da_origem.end());
    const Lista lista = montar_cabecalhos(envio);

    std::optional<std::chrono::milliseconds> restante;
    if (p.limite) {
      // One limit for the whole exchange, redirects included.
      restante = std::chrono::duration_cast<std::chrono::milliseconds>(prazo - std::chrono::steady_clock::now());
      // Time used by earlier hops counts: with a limit of 1000 ms and 1000 ms spent on redirects,
      // the next hop is not started.
      if (restante->count() <= 0) return falha("Operation timed out", true);
    }

    // A fresh state for each hop keeps headers and flags of a redirect out of the next answer.
    Salto s;
    s.easy = easy.get();
    s.fluxo = fluxo;
    char erro[CURL_ERROR_SIZE] = {};
    configurar(easy.get(), cli, envio, lista.get(), s, erro, restante);
    const CURLcode rc = curl_easy_perform(easy.get());
    // Checked before the result code, because the abort caused by the exception also shows up as a
    // write error.
    if (s.erro) std::rethrow_exception(s.erro);

    // A write error that the callback asked for is a normal end, and the head received so far is
    // returned as a success.
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && s.parado)) {
      // The buffer holds the detailed message when libcurl wrote one; otherwise the generic text
      // for the code is used.
      return falha(erro[0] ? std::string(erro) : std::string(curl_easy_strerror(rc)),
                   rc == CURLE_OPERATION_TIMEDOUT);
    }
    if (char* u = nullptr; curl_easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &u) == CURLE_OK && u)
      s.resposta.url = u;
    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    s.resposta.status = status;

    const auto local = s.resposta.cabecalho("location");
    // A redirect status without a Location header is handed to the caller as the final answer, as
    // is a transfer stopped by the callback.
    if (s.parado || !e_redirecionamento(status) || !local) {
      Resultado r;
      r.resposta = std::move(s.resposta);
      return r;
    }

    // With a maximum of 5, five redirects are followed and the sixth fails; with 0 the first one
    // already fails.
    if (saltos >= cli.max_redirecionamentos)
      return falha("too many redirects: more than " + std::to_string(cli.max_redirecionamentos) + " in a row");
    const auto proxima = resolver(s.resposta.url, *local);
    if (!proxima) return falha("invalid redirect location: " + *local);
    const auto destino = origem_de(*proxima);
    if (!destino || (destino->esquema != "http" && destino->esquema != "https"))
      return falha("redirect to an unsupported URL: " + *proxima);

    // The comparison is with the origin of the first URL, not of the previous hop. If that URL
    // gave no origin, every redirect counts as leaving it.
    if (!(origem && destino == origem)) {
      if (na_origem) {
        // Credentials stay with the origin they were meant for.
        remover_cabecalhos(alvo.cabecalhos, {"authorization", "proxy-authorization", "cookie"});
      }
      na_origem = false;
    }
    // A 303 turns everything but HEAD into GET, while 301 and 302 do so only for POST. A PUT
    // answered with 302 stays a PUT with its body, and 307 and 308 keep method and body in all
    // cases.
    const bool para_get = (status == 303 && alvo.metodo != "HEAD") ||
                          ((status == 301 || status == 302) && alvo.metodo == "POST");
    if (para_get) {
      alvo.metodo = "GET";
      alvo.corpo.reset();
      // These headers describe the body that was just dropped and would be wrong on a GET without
      // one.
      remover_cabecalhos(alvo.cabecalhos, {"content-type", "content-length", "content-encoding", "transfer-encoding"});
    }
    alvo.url = *proxima;
  }
}

}  // namespace

// Gives a copy of the first header with that name; later duplicates are not seen.
std::optional<std::string> Resposta::cabecalho(std::string_view nome) const {
  for (const auto& c : cabecalhos)
    if (texto::iguais_sem_caixa(c.nome, nome)) return c.valor;
  return std::nullopt;
}

// Reduces a URL to scheme, host and port in one normal form, so that equal origins compare equal
// despite letter case or a written default port. Text that does not parse, including one without a
// scheme, gives nullopt.
std::optional<Origem> origem_de(std::string_view texto) {
  iniciar_curl();
  // The C string below would end at a NUL, and the origin would then describe only the first part
  // of the text.
  if (texto.find('\0') != std::string_view::npos) return std::nullopt;
  Url u(curl_url());
  if (!u) return std::nullopt;
  const std::string s(texto);
  // Schemes libcurl cannot transfer are still parsed, which lets ws and wss have an origin and
  // lets executar refuse a redirect by its scheme.
  if (curl_url_set(u.get(), CURLUPART_URL, s.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE) != CURLUE_OK)
    return std::nullopt;

  auto parte = [&](CURLUPart qual) -> std::optional<std::string> {
    char* v = nullptr;
    if (curl_url_get(u.get(), qual, &v, 0) != CURLUE_OK || !v) return std::nullopt;
    TextoCurl t(v);
    return std::string(t.get());
  };

  Origem o;
  const auto esquema = parte(CURLUPART_SCHEME);
  if (!esquema) return std::nullopt;
  o.esquema = texto::minusculas_ascii(*esquema);

  // libcurl writes IPv4 in dotted decimal already (127.1, 0x7f.0.0.1 and
  // 2130706433 all become 127.0.0.1) but keeps a domain's case and an IPv6
  // address as written.
  if (auto host = parte(CURLUPART_HOST)) {
    unsigned char b[16];
    // Only a bracketed host that inet_pton accepts is rewritten; anything else is kept in lower
    // case.
    if (host->size() > 2 && host->front() == '[' && host->back() == ']' &&
        inet_pton(AF_INET6, host->substr(1, host->size() - 2).c_str(), b) == 1)
      o.host = ipv6_normal(b);
    else
      o.host = texto::minusculas_ascii(*host);
  }

  // The port is present only when written in the URL. An https URL with port 443 and one without a
  // port therefore both end with 443.
  if (auto porta = parte(CURLUPART_PORT)) {
    int v = 0;
    const auto [fim, ec] = std::from_chars(porta->data(), porta->data() + porta->size(), v);
    if (ec != std::errc() || fim != porta->data() + porta->size()) return std::nullopt;
    o.porta = v;
  } else if (o.esquema == "http" || o.esquema == "ws") {
    o.porta = 80;
  } else if (o.esquema == "https" || o.esquema == "wss") {
    o.porta = 443;
  } else if (o.esquema == "ftp") {
    o.porta = 21;
  }
  return o;
}

// Collects an answer of at most limite body bytes. The callback runs only when body data arrives,
// so the head is recorded either there or after the transfer.
Troca trocar(Cliente& cli, const Pedido& p, std::size_t limite, const std::function<bool(const Resposta&)>& aceitar) {
  Troca t;
  const auto r = cli.enviar_fluxo(p, [&](const Resposta& cabeca, std::string_view pedaco) {
    if (!t.respondeu) {
      t.respondeu = true;
      t.cabeca = cabeca;
      // A refusal stops the transfer with the head recorded and the body empty; executar reports
      // that as a success. An empty aceitar accepts every head.
      if (aceitar && !aceitar(cabeca)) return false;
    }
    // The collected body never exceeds limite, so this cannot wrap around. With a limit of 10 and
    // 8 bytes held, a piece of 5 adds 2 and sets excedeu; a piece of 2 fits exactly and does not.
    const std::size_t cabe = limite - t.corpo.size();
    if (pedaco.size() > cabe) {
      t.corpo.append(pedaco.substr(0, cabe));
      t.excedeu = true;
      return false;
    }
    t.corpo.append(pedaco);
    return true;
  });
  if (r.ok()) {
    // aceitar is not asked in this case, so callers have to judge the head of an empty answer
    // themselves.
    if (!t.respondeu) {  // no body byte came: the head is in the answer
      t.respondeu = true;
      t.cabeca = *r.resposta;
    }
  } else if (t.respondeu) {
    // Body data had already arrived, so the partial body stays available and only the flag tells
    // that the rest is absent. A failure before the first body byte is reported as text instead.
    t.interrompida = true;
  } else {
    t.falha = r.falha.texto;
  }
  return t;
}

// Rewrites a URL into the form that goes on the wire: "/a b?q='1'#f" becomes "/a%20b?q=%271%27".
// Tabs and line breaks vanish anywhere, other control characters and spaces only at the ends.
std::string url_como_enviada(std::string_view entrada) {
  std::string u;
  for (const char c : entrada)
    if (c != '\t' && c != '\n' && c != '\r') u += c;
  const auto c0_ou_espaco = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!u.empty() && c0_ou_espaco(u.back())) u.pop_back();
  std::size_t i = 0;
  while (i < u.size() && c0_ou_espaco(u[i])) ++i;
  u.erase(0, i);

  const auto esquema = u.find("://");
  const std::size_t inicio = esquema == std::string::npos ? 0 : esquema + 3;
  // A backslash ends the authority as a slash does. Everything before this point is copied
  // unchanged, and a URL with no path, query or fragment ends here.
  const std::size_t fim_autoridade = std::min(u.find_first_of("/\\?#", inicio), u.size());
  // The fragment is cut off because it is not sent to a server.
  const std::size_t cerquilha = std::min(u.find('#', fim_autoridade), u.size());

  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string r = u.substr(0, fim_autoridade);
  bool na_consulta = false;
  for (std::size_t k = fim_autoridade; k < cerquilha; ++k) {
    const auto b = static_cast<unsigned char>(u[k]);
    // Only the first '?' opens the query; later ones fall through and are copied as ordinary
    // characters.
    if (b == '?' && !na_consulta) {
      na_consulta = true;
      r += '?';
      continue;
    }
    if (b == '\\' && !na_consulta) {
      r += '/';
      continue;
    }
    // '%' is not in the set, so existing escapes are not encoded twice. Bytes above 0x7E are
    // escaped one by one, so a two-byte UTF-8 letter C3 A9 becomes "%C3%A9".
    const bool codificar = b < 0x20 || b > 0x7E || b == ' ' || b == '"' || b == '<' || b == '>' ||
                           (na_consulta ? b == '\'' : (b == '`' || b == '{' || b == '}'));
    if (codificar) {
      r += '%';
      r += HEX[b >> 4];
      r += HEX[b & 0xF];
    } else {
      r += static_cast<char>(b);
    }
  }
  return r;
}

Cliente::Cliente() {
  iniciar_curl();
  Partilha::obter();
}

Resultado Cliente::enviar(const Pedido& pedido) { return executar(*this, pedido, nullptr); }

// The callback is held by pointer only while this call runs. It receives no body of a redirect
// that is being followed, and returning false ends the transfer without making it a failure.
Resultado Cliente::enviar_fluxo(const Pedido& pedido,
                                const std::function<bool(const Resposta& cabeca, std::string_view pedaco)>& ao_receber) {
  return executar(*this, pedido, &ao_receber);
}

}  // namespace http
