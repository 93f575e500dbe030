#include "hub_ligacao.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "app.h"
#include "dados.h"
#include "http.h"
#include "relogio.h"
#include "texto.h"
#include "variaveis.h"

namespace hub {
namespace {

using namespace std::chrono_literals;

constexpr auto LIMITE_PAREAMENTO = 15s;
constexpr auto LIMITE_RECURSO = 15s;

// ---------------------------------------------------------------- reading answers

// ---------------------------------------------------------------- pairing links

struct ApagaUrl {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::optional<std::string> parte_da_url(CURLU* u, CURLUPart qual, unsigned flags = 0) {
  char* v = nullptr;
  if (curl_url_get(u, qual, &v, flags) != CURLUE_OK || !v) return std::nullopt;
  std::string r(v);
  curl_free(v);
  return r;
}

// application/x-www-form-urlencoded decoding of one name or value: "+" is a
// space, "%XX" a byte (a "%" without two hex digits stays), bytes read as UTF-8.
std::string decodificar_formulario(std::string_view s) {
  std::string bytes;
  bytes.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      bytes += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && texto::valor_hex(s[i + 1]) >= 0 && texto::valor_hex(s[i + 2]) >= 0) {
      bytes += static_cast<char>(texto::valor_hex(s[i + 1]) * 16 + texto::valor_hex(s[i + 2]));
      i += 2;
    } else {
      bytes += s[i];
    }
  }
  return texto::utf8_com_substituto(bytes);
}

// The value of the first pair of a query string whose name is exactly `nome`.
std::optional<std::string> valor_da_consulta(std::string_view consulta, std::string_view nome) {
  while (!consulta.empty()) {
    const auto fim = consulta.find('&');
    const auto par = consulta.substr(0, fim);
    consulta = fim == std::string_view::npos ? std::string_view() : consulta.substr(fim + 1);
    if (par.empty()) continue;
    const auto igual = par.find('=');
    const auto n = par.substr(0, igual);
    const auto v = igual == std::string_view::npos ? std::string_view() : par.substr(igual + 1);
    if (decodificar_formulario(n) == nome) return decodificar_formulario(v);
  }
  return std::nullopt;
}

json corpo_como_objeto(const http::Troca& t) {
  if (t.excedeu || t.interrompida) return json::object();
  auto j = dados::analisar_json(texto::utf8_com_substituto(t.corpo));
  if (!j || !j->is_object()) return json::object();
  return std::move(*j);
}

}  // namespace

// ---------------------------------------------------------------- relayed requests

std::chrono::milliseconds limite_de_pedido(std::optional<std::uint64_t> timeout_ms) {
  if (!timeout_ms) return 5000ms;
  return std::chrono::milliseconds(std::clamp<std::uint64_t>(*timeout_ms, 500, 120000));
}

bool caminho_aceito(std::string_view caminho) { return caminho.starts_with('/') && !caminho.starts_with("//"); }

json resposta_falha(std::string err) { return {{"code", 0}, {"data", nullptr}, {"err", std::move(err)}}; }

json resposta_http(long status, std::string_view corpo) {
  if (auto valor = dados::analisar_json(corpo)) return {{"code", status}, {"data", std::move(*valor)}};
  return {{"code", status}, {"data", nullptr}, {"raw", std::string(corpo)}};
}

json pedir(const ConfigHub& config, std::string_view caminho, std::string_view metodo,
           const std::optional<json>& corpo, std::chrono::milliseconds limite) {
  if (!caminho_aceito(caminho)) return resposta_falha("caminho");
  const std::string m = texto::maiusculas_ascii(metodo);
  if (m != "GET" && m != "POST" && m != "PUT" && m != "DELETE") return resposta_falha("metodo");
  if (auto livre = liberado(config, limite); !livre) return resposta_falha(livre.erro());

  http::Pedido p;
  p.metodo = m;
  p.url = http::url_como_enviada(config.url + std::string(caminho));
  p.cabecalhos_da_origem = {{std::string(CABECALHO_TOKEN), token_de(config)}};
  if (corpo) {
    p.corpo = texto::json_compacto(*corpo);
    p.cabecalhos.push_back({"Content-Type", "application/json"});
  }
  p.limite = limite;
  auto cli = agente();
  const http::Troca t = http::trocar(cli, p, LIMITE_CORPO_PEDIDO);
  if (!t.respondeu) return resposta_falha(t.falha);
  // Past the bound the answer is refused in words, never taken as empty.
  if (t.excedeu)
    return {{"code", t.cabeca.status},
            {"data", nullptr},
            {"err", "resposta do hub acima de " + std::to_string(LIMITE_CORPO_PEDIDO >> 20) + " MiB"}};
  const std::string texto = t.interrompida ? std::string() : texto::utf8_com_substituto(t.corpo);
  return resposta_http(t.cabeca.status, texto);
}

json pedir(std::string_view caminho, std::string_view metodo, const std::optional<json>& corpo,
           std::chrono::milliseconds limite) {
  return pedir(config(), caminho, metodo, corpo, limite);
}

// ---------------------------------------------------------------- pairing

lib::Resultado<LinkPareamento> ler_link(std::string_view link) {
  const std::string texto = texto::aparar(link);
  std::unique_ptr<CURLU, ApagaUrl> u(curl_url());
  // An absolute URL of any scheme; nothing guessed, nothing encoded.
  if (!u || texto.find('\0') != std::string::npos ||
      curl_url_set(u.get(), CURLUPART_URL, texto.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return lib::falha("link invalido");
  const auto codigo = valor_da_consulta(parte_da_url(u.get(), CURLUPART_QUERY).value_or(""), "c");
  if (!codigo) return lib::falha("link sem codigo (?c=)");
  const std::string esquema = texto::minusculas_ascii(parte_da_url(u.get(), CURLUPART_SCHEME).value_or(""));
  if (esquema != "http" && esquema != "https") return lib::falha("link precisa ser http(s)");
  const auto origem = http::origem_de(texto);
  auto host = parte_da_url(u.get(), CURLUPART_HOST, CURLU_PUNYCODE);
  if (!origem || !origem->host || !host) return lib::falha("link invalido");
  LinkPareamento r;
  // The ASCII form: a name in punycode and lower case; addresses as the origin
  // parser writes them. The conversion reads the host in the locale's charset:
  // the program always runs with a UTF-8 one (Qt sets it up at start).
  const bool ascii = std::all_of(origem->host->begin(), origem->host->end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  r.origem = esquema + "://" + (ascii ? *origem->host : texto::minusculas_ascii(*host));
  const int padrao = esquema == "https" ? 443 : 80;
  if (origem->porta && *origem->porta != padrao) r.origem += ":" + std::to_string(*origem->porta);
  r.codigo = *codigo;
  return r;
}

lib::Resultado<json> enviar_pareamento(const std::string& url_base, const json& corpo) {
  http::Pedido p;
  p.metodo = "POST";
  p.url = url_base + "/pair";
  p.cabecalhos = {{"Content-Type", "application/json"}};
  p.corpo = texto::json_compacto(corpo);
  p.limite = LIMITE_PAREAMENTO;
  auto cli = agente();
  const http::Troca t = http::trocar(cli, p, LIMITE_CORPO_PEDIDO);
  if (!t.respondeu) return lib::falha(t.falha);
  return corpo_como_objeto(t);
}

std::string nome_para_pareamento() {
  if (auto v = variaveis::texto("COMPUTERNAME")) return *v;
  if (auto v = variaveis::texto("HOSTNAME")) return *v;
  // HOSTNAME is seldom exported here; the system's own name is what it would hold.
  char nome[256] = {};
  if (::gethostname(nome, sizeof nome - 1) == 0 && nome[0] && texto::utf8_valido(nome)) return nome;
  return "painel";
}

json parear(std::string_view link) {
  const auto l = ler_link(link);
  if (!l) return {{"msg", l.erro()}, {"ok", false}};

  const json pedido = {{"c", l->codigo}, {"nome", nome_para_pareamento()}, {"tipo", std::string(TIPO_PAINEL)}};
  const auto resposta = enviar_pareamento(l->origem, pedido);
  if (!resposta) return {{"msg", resposta.erro()}, {"ok", false}};

  const json& c = *resposta;
  const auto token = c.find("token");
  if (token == c.end() || !token->is_string()) {
    const auto err = c.find("err");
    return {{"msg", err != c.end() && err->is_string() ? err->get<std::string>() : "hub recusou"}, {"ok", false}};
  }
  const auto achado = c.find("id");
  const json id = achado == c.end() ? json(nullptr) : *achado;
  const json par = {{"em", relogio::agora_ms()}, {"id", id}, {"token", *token}, {"url", l->origem}};
  if (auto gravado = dados::gravar_atomico(dados::pasta() / "hub.json", texto::json_compacto(par)); !gravado)
    return {{"msg", gravado.erro()}, {"ok", false}};
  dados::registrar("main", "hub-pareado", {{"url", l->origem}, {"id", id}});
  const std::string nome = id.is_string() ? id.get<std::string>() : "?";
  return {{"msg", "conectado como " + nome + ", reiniciando"}, {"ok", true}};
}

// ---------------------------------------------------------------- the `hub` scheme

std::optional<RespostaRecurso> filtrar_recurso(std::string_view rotulo, std::string_view metodo) {
  if (rotulo == "ui" && metodo == "GET") return std::nullopt;
  return RespostaRecurso{403, std::nullopt, {}};
}

std::string caminho_de_recurso(std::string_view caminho, std::optional<std::string_view> consulta) {
  std::string r = caminho.empty() ? "/" : std::string(caminho);
  if (consulta) r += "?" + std::string(*consulta);
  return r;
}

namespace {

// The content type of an answer, without its parameters; text/plain when absent.
std::string tipo_sem_parametros(const std::optional<std::string>& cabecalho) {
  if (!cabecalho) return "text/plain";
  return cabecalho->substr(0, cabecalho->find(';'));
}

bool tipo_servido(std::string_view tipo) { return tipo.starts_with("image/") || tipo == "application/json"; }

}  // namespace

RespostaRecurso servir_recurso(const ConfigHub& config, std::string_view caminho) {
  if (!caminho_aceito(caminho)) return {400, "text/plain", "caminho"};
  if (!liberado(config, LIMITE_RECURSO)) return {502, "text/plain", {}};
  http::Pedido p;
  p.url = config.url + std::string(caminho);
  p.cabecalhos_da_origem = {{std::string(CABECALHO_TOKEN), token_de(config)}};
  p.limite = LIMITE_RECURSO;
  auto cli = agente();
  // The body is read only when it will be served.
  http::Troca t = http::trocar(cli, p, LIMITE_CORPO_RECURSO, [](const http::Resposta& cabeca) {
    return cabeca.status < 400 && tipo_servido(tipo_sem_parametros(cabeca.cabecalho("content-type")));
  });
  if (!t.respondeu) return {502, "text/plain", {}};
  if (t.cabeca.status >= 400) return {static_cast<int>(t.cabeca.status), "text/plain", {}};
  const std::string tipo = tipo_sem_parametros(t.cabeca.cabecalho("content-type"));
  if (!tipo_servido(tipo)) return {415, "text/plain", "tipo"};
  // Cut at the limit or where reading failed: what arrived is served.
  return {200, tipo, std::move(t.corpo)};
}

RespostaRecurso servir_recurso(std::string_view caminho) { return servir_recurso(config(), caminho); }

// ---------------------------------------------------------------- event stream

void LeitorEventos::descartar() {
  if (!evento_perdido_) ++descartados_;
  evento_perdido_ = true;
  dados_.clear();
  dados_.shrink_to_fit();
}

bool LeitorEventos::receber(std::string_view pedaco, const std::function<void(const std::string&)>& ao_evento) {
  while (!pedaco.empty()) {
    const auto fim = pedaco.find('\n');
    const auto parte = pedaco.substr(0, fim);
    if (!pulando_linha_) {
      // One byte more than the limit for the CR that may end the line.
      if (linha_.size() + parte.size() > limite_ + 1) {
        pulando_linha_ = true;
        linha_.clear();
        linha_.shrink_to_fit();
        descartar();
      } else {
        linha_.append(parte);
      }
    }
    if (fim == std::string_view::npos) return true;
    pedaco.remove_prefix(fim + 1);
    if (pulando_linha_) {
      pulando_linha_ = false;
      continue;
    }
    if (!linha_lida(ao_evento)) return false;
    linha_.clear();
  }
  return true;
}

bool LeitorEventos::linha_lida(const std::function<void(const std::string&)>& ao_evento) {
  if (!linha_.empty() && linha_.back() == '\r') linha_.pop_back();
  if (linha_.size() > limite_) {
    descartar();
    return true;
  }
  if (!texto::utf8_valido(linha_)) return false;
  if (linha_.empty()) {
    ultimo_id_ = id_;
    if (!dados_.empty() && !evento_perdido_) ao_evento(dados_);
    dados_.clear();
    evento_perdido_ = false;
  } else if (linha_.starts_with("data:")) {
    if (evento_perdido_) return true;
    // White space leaves the start only: a sentinel guards the end from aparar.
    linha_.push_back('.');
    std::string valor = texto::aparar(std::string_view(linha_).substr(5));
    valor.pop_back();
    if (dados_.size() + valor.size() > limite_) descartar();
    else dados_ += valor;
  } else if (linha_.starts_with("id:")) {
    // As browsers read it: one space after the colon is not part of the id.
    std::string_view id = std::string_view(linha_).substr(3);
    if (id.starts_with(' ')) id.remove_prefix(1);
    // It goes back in a request header: only printable ASCII, and short.
    const bool imprimivel = std::all_of(id.begin(), id.end(), [](char c) { return c > 0x20 && c < 0x7f; });
    if (imprimivel && id.size() <= LIMITE_ID_EVENTO) id_ = std::string(id);
  }
  return true;
}

void conectar_eventos(const ConfigHub& config, lib::App& app, std::string& ultimo_id, Alvos* alvos) {
  // A local hub that is not ours to talk to is not connected to; the caller retries.
  if (!liberado(config, std::chrono::seconds(30))) return;
  auto cli = agente();
  cli.manter_vivo = MANTER_VIVO_EVENTOS;
  http::Pedido p;
  p.url = config.url + "/events";
  p.cabecalhos_da_origem = {{std::string(CABECALHO_TOKEN), token_de(config)}};  // read anew each time
  // What the hub relayed while the stream was down comes first.
  if (!ultimo_id.empty()) p.cabecalhos_da_origem.push_back({"Last-Event-ID", ultimo_id});

  LeitorEventos leitor;
  leitor.retomar_de(ultimo_id);
  bool aberta = false;
  std::uint64_t sem_filtro = 0;
  const auto emitir_evento = [&](const std::string& dados) {
    if (!alvos) return app.emitir_do_hub(dados, ++sem_filtro);
    // Read here, off the main thread: what the interface would do nothing
    // with never crosses to it.
    const auto numero = alvos->passar(ler_evento(dados));
    if (numero) return app.emitir_do_hub(dados, *numero);
    // A line at the 1st, 2nd, 4th, 8th... drop: a flood is told, not logged whole.
    const std::uint64_t n = alvos->descartados();
    if ((n & (n - 1)) == 0) dados::registrar("hub", "evento-sem-alvo", {{"descartados", n}});
  };
  const auto r = cli.enviar_fluxo(p, [&](const http::Resposta& cabeca, std::string_view pedaco) {
    if (!aberta) {
      if (cabeca.status >= 400) return false;
      aberta = true;
      app.emitir("hub-conexao", true);
    }
    const std::size_t antes = leitor.descartados();
    const bool ok = leitor.receber(pedaco, emitir_evento);
    ultimo_id = leitor.ultimo_id();
    if (leitor.descartados() != antes)
      dados::registrar("hub", "evento-descartado", {{"motivo", "grande demais"}, {"limite", LIMITE_LINHA_EVENTOS}});
    return ok;
  });
  if (!aberta && r.ok() && r.resposta->status < 400) {
    // Accepted, but the stream ended before its first byte.
    aberta = true;
    app.emitir("hub-conexao", true);
  }
  // Whatever was gathered since the last blank line is dropped with the reader.
  if (aberta) app.emitir("hub-conexao", false);
}

void conectar_eventos(const ConfigHub& config, lib::App& app) {
  std::string ultimo_id;
  conectar_eventos(config, app, ultimo_id);
}

void seguir_eventos(const ConfigHub& config, lib::App& app, const std::function<bool()>& continuar,
                    std::chrono::milliseconds pausa, Alvos* alvos) {
  std::string ultimo_id;
  while (continuar()) {
    conectar_eventos(config, app, ultimo_id, alvos);
    std::this_thread::sleep_for(pausa);
  }
}

void eventos(lib::App& app) {
  seguir_eventos(config(), app, [] { return true; }, PAUSA_EVENTOS, &alvos());
  std::abort();  // never reached: the loop above only ends when told to
}

}  // namespace hub
