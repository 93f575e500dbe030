#include "http.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "ambiente.h"
#include "servidor_http.h"

using namespace std::chrono_literals;
using teste::enviar_tudo;
using teste::porta_morta;
using teste::Recebido;
using teste::ServidorHttp;

namespace {

http::Pedido pedido(std::string url, std::string metodo = "GET") {
  http::Pedido p;
  p.url = std::move(url);
  p.metodo = std::move(metodo);
  return p;
}

ServidorHttp::Tratador eco() {
  return [](const Recebido& r, int fd, const std::atomic<bool>&) {
    enviar_tudo(fd, teste::resposta_http(200, r.metodo + " " + r.alvo + " " + r.corpo));
  };
}

// ---------------------------------------------------------------- requests

TEST(HttpCliente, PedidoERespostaComStatusCorpoECabecalhos) {
  ServidorHttp s([](const Recebido& r, int fd, const std::atomic<bool>&) {
    if (r.alvo == "/falta") return (void)enviar_tudo(fd, teste::resposta_http(404, "nada"));
    enviar_tudo(fd, teste::resposta_http(201, "recebi " + r.corpo, "X-Resposta: um valor\r\nX-Resposta: outro\r\n"));
  });
  http::Pedido p;
  p.metodo = "PUT";
  p.url = s.url("/recurso?a=1");
  p.cabecalhos = {{"X-Comum", "sim"}, {"X-Vazio", ""}};
  p.corpo = std::string("dados\0binarios", 14);

  const auto r = http::Cliente().enviar(p);
  ASSERT_TRUE(r.ok()) << r.falha.texto;
  EXPECT_EQ(r.resposta->status, 201);
  EXPECT_EQ(r.resposta->corpo, "recebi " + *p.corpo);
  EXPECT_EQ(r.resposta->cabecalho("x-RESPOSTA"), "um valor");  // first of repeated, any case
  EXPECT_FALSE(r.resposta->cabecalho("x-ausente"));
  EXPECT_EQ(r.resposta->url, p.url);

  const auto recebido = s.recebidos().at(0);
  EXPECT_EQ(recebido.metodo, "PUT");
  EXPECT_EQ(recebido.alvo, "/recurso?a=1");
  EXPECT_EQ(recebido.corpo, *p.corpo);
  EXPECT_EQ(recebido.cabecalho("x-comum"), "sim");
  EXPECT_EQ(recebido.cabecalho("x-vazio"), "");  // an empty value is still sent
  EXPECT_EQ(recebido.cabecalho("user-agent"), std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version);
  EXPECT_FALSE(recebido.cabecalho("content-type"));  // none made up for a raw body
  EXPECT_FALSE(recebido.cabecalho("expect"));

  // Any status is an answer.
  const auto falta = http::Cliente().enviar(pedido(s.url("/falta")));
  ASSERT_TRUE(falta.ok());
  EXPECT_EQ(falta.resposta->status, 404);
  EXPECT_EQ(falta.resposta->corpo, "nada");
}

TEST(HttpCliente, SemRespostaDaUmaFalhaClara) {
  const auto r = http::Cliente().enviar(pedido("http://127.0.0.1:" + std::to_string(porta_morta()) + "/"));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.falha.texto.find("onnect"), std::string::npos) << r.falha.texto;
  EXPECT_FALSE(r.falha.tempo_esgotado);

  // Only http and https are spoken, and a header cannot smuggle in another line.
  EXPECT_FALSE(http::Cliente().enviar(pedido("file:///etc/passwd")).ok());
  auto injetado = pedido("http://127.0.0.1:1/");
  injetado.cabecalhos = {{"X-A", "1\r\nX-B: 2"}};
  EXPECT_FALSE(http::Cliente().enviar(injetado).ok());
}

TEST(HttpCliente, VariaveisDeProxySaoIgnoradas) {
  ServidorHttp s(eco());
  const std::string morto = "http://127.0.0.1:" + std::to_string(porta_morta());
  teste::Variavel v1("http_proxy", morto), v2("HTTP_PROXY", morto), v3("ALL_PROXY", morto), v4("all_proxy", morto),
      v5("no_proxy", std::nullopt), v6("NO_PROXY", std::nullopt);
  const auto r = http::Cliente().enviar(pedido(s.url("/direto")));
  ASSERT_TRUE(r.ok()) << r.falha.texto;
  EXPECT_EQ(r.resposta->corpo, "GET /direto ");
}

TEST(HttpCliente, LimitePorPedidoDaTempoEsgotado) {
  // A server that answers after 30 s (or when the test ends).
  ServidorHttp s([](const Recebido&, int fd, const std::atomic<bool>& parando) {
    for (int i = 0; i < 3000 && !parando; ++i) std::this_thread::sleep_for(10ms);
    enviar_tudo(fd, teste::resposta_http(200, "tarde"));
  });
  const auto inicio = std::chrono::steady_clock::now();
  auto p = pedido(s.url("/lento"));
  p.limite = 200ms;
  const auto r = http::Cliente().enviar(p);
  const auto gasto = std::chrono::steady_clock::now() - inicio;
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.falha.tempo_esgotado) << r.falha.texto;
  EXPECT_FALSE(r.falha.texto.empty());
  EXPECT_LT(gasto, 10s) << "cut by its limit, not by the server";
}

// ---------------------------------------------------------------- redirects

// "/salto/N" sends to "/salto/N-1" until "/salto/0", which answers.
ServidorHttp::Tratador saltos() {
  return [](const Recebido& r, int fd, const std::atomic<bool>&) {
    const int n = std::stoi(r.alvo.substr(std::string("/salto/").size()));
    if (n == 0) return (void)enviar_tudo(fd, teste::resposta_http(200, "chegou"));
    enviar_tudo(fd, teste::resposta_http(302, "", "Location: /salto/" + std::to_string(n - 1) + "\r\nX-Salto: sim\r\n"));
  };
}

TEST(HttpRedirecionamento, SeguidoAteCincoVezes) {
  ServidorHttp s(saltos());
  const auto r = http::Cliente().enviar(pedido(s.url("/salto/5")));
  ASSERT_TRUE(r.ok()) << r.falha.texto;
  EXPECT_EQ(r.resposta->status, 200);
  EXPECT_EQ(r.resposta->corpo, "chegou");
  EXPECT_EQ(r.resposta->url, s.url("/salto/0"));
  EXPECT_FALSE(r.resposta->cabecalho("x-salto"));  // headers of the final answer only
  EXPECT_EQ(s.recebidos().size(), 6u);
}

TEST(HttpRedirecionamento, SextoEUmaFalha) {
  ServidorHttp s(saltos());
  const auto r = http::Cliente().enviar(pedido(s.url("/salto/6")));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.falha.texto.find("redirect"), std::string::npos) << r.falha.texto;
  EXPECT_FALSE(r.falha.tempo_esgotado);
  EXPECT_EQ(s.recebidos().size(), 6u);  // the sixth target is never asked for
}

TEST(HttpRedirecionamento, CabecalhoDaOrigemNaoSaiDaOrigem) {
  ServidorHttp outra(eco());
  std::string volta_para;  // set below, before any request
  ServidorHttp ponte([&](const Recebido&, int fd, const std::atomic<bool>&) {
    enviar_tudo(fd, teste::resposta_http(302, "", "Location: " + volta_para + "\r\n"));
  });
  ServidorHttp hub([&](const Recebido& r, int fd, const std::atomic<bool>&) {
    if (r.alvo == "/dentro") return (void)enviar_tudo(fd, teste::resposta_http(307, "", "Location: /eco\r\n"));
    if (r.alvo == "/fora") return (void)enviar_tudo(fd, teste::resposta_http(302, "", "Location: " + outra.url("/eco") + "\r\n"));
    if (r.alvo == "/volta") return (void)enviar_tudo(fd, teste::resposta_http(302, "", "Location: " + ponte.url("/") + "\r\n"));
    enviar_tudo(fd, teste::resposta_http(200, "ok"));
  });
  volta_para = hub.url("/eco");

  // Path asked for, and what the hub saw of each hop of the chain.
  struct Caso {
    std::string caminho;
    size_t pedidos_ao_hub;
    std::vector<bool> token_no_hub;
  };
  const Caso casos[] = {
      {"/dentro", 2, {true, true}},  // same origin: kept
      {"/fora", 1, {true}},          // to another port
      {"/volta", 2, {true, false}},  // hub -> other host -> hub: not given back
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caminho);
    const auto antes = hub.recebidos().size();
    auto p = pedido(hub.url(c.caminho));
    p.cabecalhos = {{"X-Comum", "sim"}};
    p.cabecalhos_da_origem = {{"x-lumeride-token", "segredo"}};
    const auto r = http::Cliente().enviar(p);
    ASSERT_TRUE(r.ok()) << r.falha.texto;
    EXPECT_EQ(r.resposta->status, 200);

    const auto h = hub.recebidos();
    ASSERT_EQ(h.size() - antes, c.pedidos_ao_hub);
    for (size_t i = 0; i < c.pedidos_ao_hub; ++i) {
      EXPECT_EQ(h[antes + i].cabecalho("x-comum"), "sim");
      EXPECT_EQ(h[antes + i].cabecalho("x-lumeride-token").has_value(), c.token_no_hub[i]) << h[antes + i].alvo;
    }
  }
  ASSERT_EQ(outra.recebidos().size(), 1u);
  ASSERT_EQ(ponte.recebidos().size(), 1u);
  for (const auto* srv : {&outra, &ponte}) {
    const auto r = srv->recebidos().at(0);
    EXPECT_EQ(r.cabecalho("x-comum"), "sim");  // ordinary headers follow
    EXPECT_FALSE(r.cabecalho("x-lumeride-token"));
  }
}

TEST(HttpRedirecionamento, MetodoECorpoConformeOStatus) {
  ServidorHttp s([](const Recebido& r, int fd, const std::atomic<bool>&) {
    if (r.alvo == "/eco") return (void)enviar_tudo(fd, teste::resposta_http(200, r.metodo + ":" + r.corpo));
    enviar_tudo(fd, teste::resposta_http(std::stoi(r.alvo.substr(1)), "", "Location: /eco\r\n"));
  });
  struct Caso {
    std::string metodo;
    int status;
    std::string esperado;
  };
  const Caso casos[] = {
      {"POST", 301, "GET:"},       {"POST", 302, "GET:"},       {"POST", 303, "GET:"},
      {"POST", 307, "POST:corpo"}, {"POST", 308, "POST:corpo"}, {"PUT", 302, "PUT:corpo"},
      {"PUT", 303, "GET:"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.metodo + " " + std::to_string(c.status));
    auto p = pedido(s.url("/" + std::to_string(c.status)), c.metodo);
    p.cabecalhos = {{"Content-Type", "text/plain"}};
    p.corpo = "corpo";
    const auto r = http::Cliente().enviar(p);
    ASSERT_TRUE(r.ok()) << r.falha.texto;
    EXPECT_EQ(r.resposta->corpo, c.esperado);
    const auto ultimo = s.recebidos().back();
    EXPECT_EQ(ultimo.cabecalho("content-type").has_value(), !ultimo.corpo.empty());
  }
}

// ---------------------------------------------------------------- streaming

TEST(HttpFluxo, PedacosChegamComACabecaEParamQuandoPedido) {
  ServidorHttp s([](const Recebido& r, int fd, const std::atomic<bool>& parando) {
    if (r.alvo == "/desvio")
      return (void)enviar_tudo(fd, teste::resposta_http(302, "corpo do desvio", "Location: /curto\r\n"));
    if (r.alvo == "/curto") return (void)enviar_tudo(fd, teste::resposta_http(200, "a\nb\nc\n", "X-Tipo: fluxo\r\n"));
    // Endless chunked stream, until the client goes away.
    if (!enviar_tudo(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-Tipo: fluxo\r\n\r\n")) return;
    while (!parando && enviar_tudo(fd, "8\r\nevento\n\n\r\n")) std::this_thread::sleep_for(5ms);
  });

  // A whole body, through a redirect whose own body is not passed on.
  std::string recebido;
  long status_na_cabeca = 0;
  auto r = http::Cliente().enviar_fluxo(pedido(s.url("/desvio")), [&](const http::Resposta& cabeca, std::string_view p) {
    status_na_cabeca = cabeca.status;
    EXPECT_EQ(cabeca.cabecalho("x-tipo"), "fluxo");
    recebido += p;
    return true;
  });
  ASSERT_TRUE(r.ok()) << r.falha.texto;
  EXPECT_EQ(recebido, "a\nb\nc\n");
  EXPECT_EQ(status_na_cabeca, 200);
  EXPECT_EQ(r.resposta->status, 200);
  EXPECT_TRUE(r.resposta->corpo.empty());

  // An endless stream stopped by the callback: a clean end, not a failure. A
  // stream that went on would end at the limit, as a failure.
  int chamadas = 0;
  recebido.clear();
  auto sem_fim = pedido(s.url("/sem-fim"));
  sem_fim.limite = 30s;
  r = http::Cliente().enviar_fluxo(sem_fim, [&](const http::Resposta&, std::string_view p) {
    recebido += p;
    return ++chamadas < 3;
  });
  ASSERT_TRUE(r.ok()) << r.falha.texto;
  EXPECT_EQ(chamadas, 3);
  EXPECT_EQ(r.resposta->status, 200);
  EXPECT_EQ(r.resposta->cabecalho("x-tipo"), "fluxo");
  EXPECT_TRUE(recebido.starts_with("evento\n\n"));
}

// ---------------------------------------------------------------- origins

TEST(HttpOrigem, EsquemaHostEPortaNormais) {
  using O = http::Origem;
  struct Caso {
    std::string url;
    std::optional<O> esperado;
  };
  const Caso casos[] = {
      {"HTTP://Exemplo.COM/a?b#c", O{"http", "exemplo.com", 80}},
      {"https://user:senha@exemplo.com", O{"https", "exemplo.com", 443}},
      {"http://exemplo.com:8080", O{"http", "exemplo.com", 8080}},
      {"http://exemplo.com:080", O{"http", "exemplo.com", 80}},
      {"ws://h", O{"ws", "h", 80}},
      {"wss://h", O{"wss", "h", 443}},
      {"ftp://h", O{"ftp", "h", 21}},
      {"gopher://h", O{"gopher", "h", std::nullopt}},
      {"outro://h:9", O{"outro", "h", 9}},
      {"http://127.1", O{"http", "127.0.0.1", 80}},
      {"http://0x7f.0.0.1", O{"http", "127.0.0.1", 80}},
      {"http://2130706433", O{"http", "127.0.0.1", 80}},
      {"http://[0:0:0:0:0:0:0:1]:7", O{"http", "[::1]", 7}},
      {"http://[::FFFF:127.0.0.1]", O{"http", "[::ffff:7f00:1]", 80}},
      {"http://[2001:DB8:0:0:1:0:0:1]", O{"http", "[2001:db8::1:0:0:1]", 80}},
      {"http://[1:0:0:2:0:0:0:3]", O{"http", "[1:0:0:2::3]", 80}},
      {"file:///etc/hosts", O{"file", std::nullopt, std::nullopt}},
      {"http://", std::nullopt},
      {"http://a b", std::nullopt},
      {"http://h:99999", std::nullopt},
      {"sem esquema", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(http::origem_de(c.url), c.esperado) << c.url;
}

TEST(HttpUrl, ComoOPadraoDeUrlEnvia) {
  const std::pair<std::string, std::string> casos[] = {
      {"http://h:1/a b/c", "http://h:1/a%20b/c"},
      {"http://h/ç?x=é y", "http://h/%C3%A7?x=%C3%A9%20y"},
      {"http://h/\"<>`{}|^[]'", "http://h/%22%3C%3E%60%7B%7D|^[]'"},
      {"http://h/p?q=\"<>`{}'", "http://h/p?q=%22%3C%3E`{}%27"},
      {"http://h/a%20b?c=%zz", "http://h/a%20b?c=%zz"},  // escapes as written
      {"http://h/a?b?c", "http://h/a?b?c"},
      {"http://h/a\\b?c\\d", "http://h/a/b?c\\d"},
      {"http://h/x#frag y", "http://h/x"},
      {" \t http://h/a\tb\n \x01", "http://h/ab"},
      {"http://h/\x7f\x1f" "a", "http://h/%7F%1Fa"},
      {"http://h", "http://h"},
  };
  for (const auto& [entrada, esperado] : casos) EXPECT_EQ(http::url_como_enviada(entrada), esperado) << entrada;
}

}  // namespace
