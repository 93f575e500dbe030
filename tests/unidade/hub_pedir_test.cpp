// Relayed hub requests: what reaches the hub and the RespostaHttp the
// interface gets back, against a fixture hub that answers byte for byte.

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "ambiente.h"
#include "app_falsa.h"
#include "despacho.h"
#include "fatal.h"
#include "hub_ligacao.h"
#include "servidor_http.h"
#include "texto.h"

using namespace std::chrono_literals;
using json = nlohmann::json;
using teste::Recebido;
using teste::ServidorHttp;

namespace {

hub::ConfigHub remoto(const std::string& url, const std::string& token = "tok-1") {
  hub::ConfigHub c;
  c.url = url;
  c.token = token;
  c.remoto = true;
  return c;
}

// "/s/<status>/<what>": the status with a body chosen by name.
void respostas_nomeadas(const Recebido& r, int fd, const std::atomic<bool>&) {
  const std::string alvo = r.alvo.substr(3);
  const int status = std::stoi(alvo.substr(0, 3));
  const std::string nome = alvo.substr(4);
  std::string corpo;
  if (nome == "objeto") corpo = R"({"ok":true,"rows":[1,2]})";
  else if (nome == "erro") corpo = R"({"err":"nao achei"})";
  else if (nome == "null") corpo = "null";
  else if (nome == "texto") corpo = "falhou feio";
  else if (nome == "latin1") corpo = "caf\xe9 \xf0\x9f\x98";
  else if (nome == "bom") corpo = "\xEF\xBB\xBF{\"a\":1}";
  else if (nome == "limite") corpo = "\"" + std::string(hub::LIMITE_CORPO_PEDIDO - 2, 'x') + "\"";
  else if (nome == "grande") corpo = "\"" + std::string(hub::LIMITE_CORPO_PEDIDO - 1, 'x') + "\"";
  teste::enviar_tudo(fd, teste::resposta_http(status, corpo));
}

TEST(HubPedir, RespostaHttpEmCadaForma) {
  ServidorHttp hub(respostas_nomeadas);
  const auto c = remoto(hub.url());
  struct Caso {
    std::string caminho;
    json esperado;
  };
  const Caso casos[] = {
      {"/s/200/objeto", {{"code", 200}, {"data", {{"ok", true}, {"rows", {1, 2}}}}}},
      // The status does not change the shape, nor does a JSON error body make a top-level err.
      {"/s/404/erro", {{"code", 404}, {"data", {{"err", "nao achei"}}}}},
      {"/s/200/null", {{"code", 200}, {"data", nullptr}}},
      {"/s/204/vazio", {{"code", 204}, {"data", nullptr}, {"raw", ""}}},
      {"/s/500/texto", {{"code", 500}, {"data", nullptr}, {"raw", "falhou feio"}}},
      {"/s/200/latin1", {{"code", 200}, {"data", nullptr}, {"raw", "caf\uFFFD \uFFFD"}}},
      // A byte-order mark is no part of JSON text.
      {"/s/200/bom", {{"code", 200}, {"data", nullptr}, {"raw", "\xEF\xBB\xBF{\"a\":1}"}}},
      // One byte over the bound is refused, in words.
      {"/s/200/grande", {{"code", 200}, {"data", nullptr}, {"err", "resposta do hub acima de 17 MiB"}}},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.caminho);
    const json r = hub::pedir(c, caso.caminho, "GET", std::nullopt, 30s);
    EXPECT_EQ(r, caso.esperado);
    EXPECT_EQ(texto::json_compacto(r).substr(0, 8), "{\"code\":");  // keys in their fixed (sorted) order
  }
  // Exactly the bound is still read.
  const json limite = hub::pedir(c, "/s/200/limite", "GET", std::nullopt, 30s);
  ASSERT_TRUE(limite["data"].is_string());
  EXPECT_EQ(limite["data"].get<std::string>().size(), hub::LIMITE_CORPO_PEDIDO - 2);
}

TEST(HubPedir, OQueChegaAoHub) {
  ServidorHttp hub([](const Recebido&, int fd, const std::atomic<bool>&) {
    teste::enviar_tudo(fd, teste::resposta_http(200, "{}"));
  });
  struct Caso {
    std::string metodo;
    std::optional<json> corpo;
    std::string token;
    std::string metodo_enviado;
    std::optional<std::string> corpo_enviado;  // none: no body and no content type
  };
  const Caso casos[] = {
      {"GET", std::nullopt, "tok-1", "GET", std::nullopt},
      {"post", std::nullopt, "tok-1", "POST", std::nullopt},
      {"delete", std::nullopt, "tok-1", "DELETE", std::nullopt},
      {"PUT", json::object(), "tok-1", "PUT", "{}"},
      {"GET", json{{"b", 1}, {"a", "ç"}}, "", "GET", R"({"a":"ç","b":1})"},  // even a GET carries a body
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.metodo);
    const auto antes = hub.recebidos().size();
    const json r = hub::pedir(remoto(hub.url(), caso.token), "/a/b?x=1&y=%20z", caso.metodo, caso.corpo, 30s);
    EXPECT_EQ(r["code"], 200) << r;
    const auto recebido = hub.recebidos().at(antes);
    EXPECT_EQ(recebido.metodo, caso.metodo_enviado);
    EXPECT_EQ(recebido.alvo, "/a/b?x=1&y=%20z");  // path and query exactly as given
    EXPECT_EQ(recebido.cabecalho("x-lumeride-token"), caso.token);  // sent even when empty
    EXPECT_EQ(recebido.corpo, caso.corpo_enviado.value_or(""));
    EXPECT_EQ(recebido.cabecalho("content-type"),
              caso.corpo_enviado ? std::optional<std::string>("application/json") : std::nullopt);
  }
}

// The hub URL and the path are joined and sent as a URL parser would send
// them: what a parser encodes arrives encoded, never as a failure.
TEST(HubPedir, CaminhoCodificadoComoUmaUrl) {
  ServidorHttp hub([](const Recebido&, int fd, const std::atomic<bool>&) {
    teste::enviar_tudo(fd, teste::resposta_http(200, "{}"));
  });
  const std::pair<std::string, std::string> casos[] = {
      {"/frames/P 1", "/frames/P%201"},
      {"/frames/Página?x=a b", "/frames/P%C3%A1gina?x=a%20b"},
      {"/a/b?x=1&y=%20z", "/a/b?x=1&y=%20z"},
  };
  for (const auto& [caminho, alvo] : casos) {
    const auto antes = hub.recebidos().size();
    const json r = hub::pedir(remoto(hub.url()), caminho, "GET", std::nullopt, 30s);
    EXPECT_EQ(r, (json{{"code", 200}, {"data", json::object()}})) << caminho;
    ASSERT_EQ(hub.recebidos().size(), antes + 1) << caminho;
    EXPECT_EQ(hub.recebidos().at(antes).alvo, alvo);
  }
}

TEST(HubPedir, RecusasAntesDeEnviar) {
  ServidorHttp hub([](const Recebido&, int fd, const std::atomic<bool>&) {
    teste::enviar_tudo(fd, teste::resposta_http(200, "1"));
  });
  const auto c = remoto(hub.url());
  struct Caso {
    std::string caminho, metodo;
    std::optional<std::string> err;  // none: sent
  };
  const Caso casos[] = {
      {"", "GET", "caminho"},       {"x", "GET", "caminho"},      {"//outro.host/x", "GET", "caminho"},
      {"//x", "patch", "caminho"},  // the path is judged first
      {"/", "patch", "metodo"},     {"/", "HEAD", "metodo"},      {"/", "OPTIONS", "metodo"},
      {"/", "", "metodo"},          {"/", "gEt", std::nullopt},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.caminho + " " + caso.metodo);
    const auto antes = hub.recebidos().size();
    const json r = hub::pedir(c, caso.caminho, caso.metodo, std::nullopt, 30s);
    if (caso.err) {
      EXPECT_EQ(r, hub::resposta_falha(*caso.err));
      EXPECT_EQ(hub.recebidos().size(), antes);
    } else {
      EXPECT_EQ(r, (json{{"code", 200}, {"data", 1}}));
    }
  }
}

TEST(HubPedir, LimiteDoPedido) {
  struct Caso {
    std::optional<std::uint64_t> dado;
    long long ms;
  };
  const Caso casos[] = {{std::nullopt, 5000}, {0, 500},          {100, 500},       {500, 500},
                        {501, 501},           {120000, 120000},  {500000, 120000}, {UINT64_MAX, 120000}};
  for (const auto& c : casos) EXPECT_EQ(hub::limite_de_pedido(c.dado).count(), c.ms) << c.dado.value_or(0);
}

TEST(HubPedir, SemRespostaOuRespostaLenta) {
  // Nothing listening: code 0 with the client's text.
  const json morto = hub::pedir(remoto("http://127.0.0.1:" + std::to_string(teste::porta_morta())), "/", "GET",
                                std::nullopt, 30s);
  EXPECT_EQ(morto["code"], 0);
  EXPECT_TRUE(morto["data"].is_null());
  EXPECT_FALSE(morto["err"].get<std::string>().empty());
  EXPECT_FALSE(morto.contains("raw"));

  // A hub silent for 30 s, or until the test ends.
  ServidorHttp hub([](const Recebido& r, int fd, const std::atomic<bool>& parando) {
    if (r.alvo == "/mudo") return teste::esperar(parando, 30s);
    // The head and part of the body, then silence past the limit.
    teste::enviar_tudo(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"parcial\":");
    teste::esperar(parando, 30s);
  });
  const auto c = remoto(hub.url());
  const auto inicio = std::chrono::steady_clock::now();
  const json mudo = hub::pedir(c, "/mudo", "GET", std::nullopt, 500ms);
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 10s) << "cut by its limit, not by the hub";
  EXPECT_EQ(mudo["code"], 0);
  EXPECT_FALSE(mudo["err"].get<std::string>().empty());

  // An answer whose body breaks off counts as an answer with empty text. The
  // limit leaves the head ample time to arrive.
  EXPECT_EQ(hub::pedir(c, "/cortado", "GET", std::nullopt, 5s), (json{{"code", 200}, {"data", nullptr}, {"raw", ""}}));
}

TEST(HubPedir, TokenNaoSegueRedirecionamentoParaOutroHost) {
  ServidorHttp outro([](const Recebido&, int fd, const std::atomic<bool>&) {
    teste::enviar_tudo(fd, teste::resposta_http(200, R"({"onde":"outro"})"));
  });
  ServidorHttp hub([&](const Recebido& r, int fd, const std::atomic<bool>&) {
    if (r.alvo == "/fora") return (void)teste::enviar_tudo(fd, teste::resposta_http(302, "", "Location: " + outro.url("/x") + "\r\n"));
    teste::enviar_tudo(fd, teste::resposta_http(307, "", "Location: /fora\r\n"));
  });
  const json r = hub::pedir(remoto(hub.url(), "segredo"), "/dentro", "GET", std::nullopt, 30s);
  EXPECT_EQ(r, (json{{"code", 200}, {"data", {{"onde", "outro"}}}}));
  const auto no_hub = hub.recebidos();
  ASSERT_EQ(no_hub.size(), 2u);
  for (const auto& p : no_hub) EXPECT_EQ(p.cabecalho("x-lumeride-token"), "segredo") << p.alvo;
  ASSERT_EQ(outro.recebidos().size(), 1u);
  EXPECT_FALSE(outro.recebidos()[0].cabecalho("x-lumeride-token"));
}

// ---------------------------------------------------------------- the command

struct Chamada {
  bool resolvida = false;
  json valor;
};

Chamada chamar(lib::App& app, const std::string& nome, const json& args) {
  std::promise<Chamada> p;
  auto f = p.get_future();
  lib::despachar(app, nome, args, lib::Responder([&p](bool ok, const json& v) { p.set_value({ok, v}); }));
  return f.get();
}

bool hub_ja_iniciado() {
  try {
    hub::config();
    return true;
  } catch (const lib::ErroFatal&) {
    return false;
  }
}

TEST(HubPedirComando, ArgumentosChegamAoHub) {
  if (hub_ja_iniciado()) GTEST_SKIP() << "needs a process of its own (run it through ctest)";
  ServidorHttp hub([](const Recebido& r, int fd, const std::atomic<bool>&) {
    teste::enviar_tudo(fd, teste::resposta_http(201, json{{"m", r.metodo}, {"c", r.corpo}, {"a", r.alvo}}.dump()));
  });
  teste::PastaDados pasta;
  teste::Variavel url("LUMERIDE_HUB_URL", hub.url()), token("LUMERIDE_HUB_TOKEN", "tok-cmd");
  hub::iniciar();
  teste::AppFalsa app;

  auto r = chamar(app, "hub_pedir", {{"caminho", "/x?q=1"}, {"metodo", "post"}, {"corpo", {{"k", 1}}}, {"timeoutMs", 30000}});
  ASSERT_TRUE(r.resolvida);
  EXPECT_EQ(r.valor, (json{{"code", 201}, {"data", {{"m", "POST"}, {"c", R"({"k":1})"}, {"a", "/x?q=1"}}}}));
  EXPECT_EQ(hub.recebidos().at(0).cabecalho("x-lumeride-token"), "tok-cmd");

  // Absent and null arguments take their defaults.
  r = chamar(app, "hub_pedir", {{"caminho", "/"}, {"metodo", nullptr}, {"corpo", nullptr}, {"timeoutMs", nullptr}});
  EXPECT_EQ(r.valor["data"], (json{{"m", "GET"}, {"c", ""}, {"a", "/"}}));
  r = chamar(app, "hub_pedir", {{"caminho", "sem-barra"}});
  EXPECT_EQ(r.valor, hub::resposta_falha("caminho"));

  // Only arguments of the wrong kind are rejected, by the dispatcher.
  EXPECT_FALSE(chamar(app, "hub_pedir", {{"caminho", "/"}, {"timeoutMs", 1.5}}).resolvida);
  EXPECT_FALSE(chamar(app, "hub_pedir", {{"caminho", 1}}).resolvida);
  EXPECT_EQ(hub.recebidos().size(), 2u);
}

TEST(HubPedirComando, FalhaFatalViraRespostaDeFalha) {
  if (hub_ja_iniciado()) GTEST_SKIP() << "needs a process of its own (run it through ctest)";
  teste::AppFalsa app;
  const auto r = chamar(app, "hub_pedir", {{"caminho", "/"}});
  ASSERT_TRUE(r.resolvida);
  EXPECT_EQ(r.valor, hub::resposta_falha("hub::iniciar antes"));
}

}  // namespace
