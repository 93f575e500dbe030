// The `hub` scheme's answers: the request filter and what a hub resource
// becomes, against a fixture hub.

#include <gtest/gtest.h>

#include <chrono>

#include "hub_ligacao.h"
#include "servidor_http.h"

using namespace std::chrono_literals;
using teste::Recebido;
using teste::ServidorHttp;

namespace {

hub::ConfigHub remoto(const std::string& url) {
  hub::ConfigHub c;
  c.url = url;
  c.token = "tok-r";
  c.remoto = true;
  return c;
}

TEST(HubRecurso, FiltroSoDeixaPassarGetDoUi) {
  struct Caso {
    std::string rotulo, metodo;
    bool passa;
  };
  const Caso casos[] = {{"ui", "GET", true},   {"p1", "GET", false}, {"", "GET", false},    {"UI", "GET", false},
                        {"ui", "POST", false}, {"ui", "HEAD", false}, {"ui", "get", false}, {"ui", "OPTIONS", false}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.rotulo + " " + c.metodo);
    const auto r = hub::filtrar_recurso(c.rotulo, c.metodo);
    EXPECT_EQ(r.has_value(), !c.passa);
    if (r) {
      EXPECT_EQ(r->status, 403);
      EXPECT_FALSE(r->tipo);  // no header at all
      EXPECT_TRUE(r->corpo.empty());
    }
  }
  EXPECT_EQ(hub::caminho_de_recurso("", std::nullopt), "/");
  EXPECT_EQ(hub::caminho_de_recurso("", "a=1"), "/?a=1");
  EXPECT_EQ(hub::caminho_de_recurso("/photo/7", "v=2&x=%20"), "/photo/7?v=2&x=%20");
  EXPECT_EQ(hub::caminho_de_recurso("/f", ""), "/f?");
}

TEST(HubRecurso, RespostasDoHub) {
  const std::string vinte_mib(20 * 1024 * 1024, 'P');
  ServidorHttp hub([&](const Recebido& r, int fd, const std::atomic<bool>&) {
    const auto enviar = [&](int status, const std::string& corpo, const std::string& extra) {
      teste::enviar_tudo(fd, teste::resposta_http(status, corpo, extra));
    };
    if (r.alvo == "/404") return enviar(404, "nao ha", "Content-Type: image/png\r\n");
    if (r.alvo == "/500") return enviar(500, "{}", "Content-Type: application/json\r\n");
    if (r.alvo == "/html") return enviar(200, "<p>", "Content-Type: text/html\r\n");
    if (r.alvo == "/json") return enviar(200, "{\"a\":1}", "Content-Type: application/json; charset=utf-8\r\n");
    if (r.alvo == "/maiusculas") return enviar(200, "x", "Content-Type: Image/PNG\r\n");
    if (r.alvo == "/sem-tipo") return enviar(200, "x", "");
    if (r.alvo == "/vazio") return enviar(204, "", "Content-Type: image/png\r\n");
    if (r.alvo == "/203") return enviar(203, "gif", "Content-Type: image/gif\r\nCache-Control: no-store\r\nETag: \"1\"\r\n");
    if (r.alvo == "/grande") return enviar(200, vinte_mib, "Content-Type: image/jpeg\r\n");
    if (r.alvo == "/desvio") return enviar(302, "", "Location: /json\r\n");
    enviar(200, "png:" + r.alvo + ":" + r.cabecalho("x-lumeride-token").value_or("-"), "Content-Type: image/png\r\n");
  });
  const auto c = remoto(hub.url());
  struct Caso {
    std::string caminho;
    int status;
    std::string tipo;
    std::string corpo;
  };
  const Caso casos[] = {
      {"/photo/1?v=2", 200, "image/png", "png:/photo/1?v=2:tok-r"},
      {"/", 200, "image/png", "png:/:tok-r"},
      {"/404", 404, "text/plain", ""},  // the hub's body is dropped
      {"/500", 500, "text/plain", ""},
      {"/html", 415, "text/plain", "tipo"},
      {"/json", 200, "application/json", "{\"a\":1}"},
      {"/maiusculas", 415, "text/plain", "tipo"},
      {"/sem-tipo", 415, "text/plain", "tipo"},
      {"/vazio", 200, "image/png", ""},  // any success status becomes 200
      {"/203", 200, "image/gif", "gif"},
      {"/desvio", 200, "application/json", "{\"a\":1}"},
      {"", 400, "text/plain", "caminho"},
      {"x", 400, "text/plain", "caminho"},
      {"//h/x", 400, "text/plain", "caminho"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.caminho);
    const auto r = hub::servir_recurso(c, caso.caminho);
    EXPECT_EQ(r.status, caso.status);
    EXPECT_EQ(r.tipo, caso.tipo);
    EXPECT_EQ(r.corpo, caso.corpo);
  }
  // Cut at 16 MiB.
  const auto grande = hub::servir_recurso(c, "/grande");
  EXPECT_EQ(grande.status, 200);
  EXPECT_EQ(grande.corpo.size(), hub::LIMITE_CORPO_RECURSO);
  EXPECT_EQ(grande.corpo, vinte_mib.substr(0, hub::LIMITE_CORPO_RECURSO));
}

TEST(HubRecurso, HubForaDoArOuLento) {
  const auto inicio = std::chrono::steady_clock::now();
  const auto fora = hub::servir_recurso(remoto("http://127.0.0.1:" + std::to_string(teste::porta_morta())), "/x");
  EXPECT_EQ(fora.status, 502);
  EXPECT_EQ(fora.tipo, "text/plain");
  EXPECT_TRUE(fora.corpo.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 10s) << "refused at once, not held to the 15 s limit";

  // A body still arriving when the 15 s limit passes: what came is served.
  // The hub would go on for a minute.
  ServidorHttp lento([](const Recebido&, int fd, const std::atomic<bool>& parando) {
    teste::enviar_tudo(fd, "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 1000\r\n\r\nmeio-");
    teste::esperar(parando, 60s);
  });
  const auto antes = std::chrono::steady_clock::now();
  const auto r = hub::servir_recurso(remoto(lento.url()), "/lento");
  const auto gasto = std::chrono::steady_clock::now() - antes;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.corpo, "meio-");
  EXPECT_GE(gasto, 14s);
  EXPECT_LT(gasto, 35s) << "cut by the 15 s limit, not by the hub";
}

TEST(HubRecurso, TokenSoParaAOrigemDoHub) {
  ServidorHttp outro([](const Recebido& r, int fd, const std::atomic<bool>&) {
    teste::enviar_tudo(fd, teste::resposta_http(200, r.cabecalho("x-lumeride-token").value_or("sem token"),
                                                "Content-Type: image/png\r\n"));
  });
  ServidorHttp hub([&](const Recebido&, int fd, const std::atomic<bool>&) {
    teste::enviar_tudo(fd, teste::resposta_http(302, "", "Location: " + outro.url("/img") + "\r\n"));
  });
  const auto r = hub::servir_recurso(remoto(hub.url()), "/img");
  EXPECT_EQ(r.corpo, "sem token");
  EXPECT_EQ(hub.recebidos().at(0).cabecalho("x-lumeride-token"), "tok-r");
}

}  // namespace
