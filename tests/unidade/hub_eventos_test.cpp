// The hub event stream: the line reader's table, and the connection loop
// against fixture hubs (events, refusals, cut-off streams, a hub that restarts).

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "ambiente.h"
#include "app_falsa.h"
#include "hub_ligacao.h"
#include "servidor_http.h"

using namespace std::chrono_literals;
using json = nlohmann::json;
using teste::Recebido;
using teste::ServidorHttp;

namespace {

// ---------------------------------------------------------------- the reader

struct Lido {
  // Payloads in the order the callback received them; the order is part of what the tables
  // compare.
  std::vector<std::string> eventos;
  // Turns false when receber refuses the stream. The feeding loop then stops, so bytes after that
  // piece are not offered to the reader.
  bool ok = true;
  std::string ultimo_id;
  std::size_t descartados = 0;
};

// Cuts the stream into slices of pedaco bytes and feeds them to a single reader, which has to
// carry unfinished lines from one call to the next. pedaco must be above zero, or the index would
// not advance. substr shortens the last slice, so a size larger than the stream sends it whole.
Lido ler_em_pedacos(std::string_view fluxo, std::size_t pedaco, std::size_t limite = hub::LIMITE_LINHA_EVENTOS) {
  hub::LeitorEventos leitor(limite);
  Lido r;
  for (std::size_t i = 0; i < fluxo.size() && r.ok; i += pedaco)
    r.ok = leitor.receber(fluxo.substr(i, pedaco), [&](const std::string& e) { r.eventos.push_back(e); });
  // Read after the loop, also when it stopped on a failure, so the result shows the state the
  // reader was left in.
  r.ultimo_id = leitor.ultimo_id();
  r.descartados = leitor.descartados();
  return r;
}

// Each row is a whole stream and the payloads it must yield. The result may not depend on where
// the network happens to cut the bytes.
TEST(HubEventosLeitor, Tabela) {
  struct Caso {
    std::string nome, fluxo;
    std::vector<std::string> eventos;
    // Rows leave this out unless the stream must fail, which is the case for the two that hold
    // bytes that are not UTF-8.
    bool ok = true;
  };
  // Whitespace after the colon is dropped, Unicode spaces included, but trailing spaces stay.
  // Several data lines are joined with nothing between them. One carriage return before the line
  // feed is removed and others are kept. Field names match exactly, so DATA and "data " are
  // ignored. An event needs its blank line to be delivered, and one whose data is empty is not
  // delivered.
  const Caso casos[] = {
      {"UmEvento", "data: {\"t\":\"win\",\"x\":1}\n\n", {"{\"t\":\"win\",\"x\":1}"}},
      {"LinhaEmBrancoSozinha", "\n", {}},
      {"DuasLinhasEmBrancoUmEvento", "data: a\n\n\n", {"a"}},
      {"DataVazio", "data:\ndata:\n\n", {}},
      {"SemEspaco", "data:x\n\n", {"x"}},
      {"VariosEspacosETab", "data:   \t x\n\n", {"x"}},
      {"EspacoUnicode", "data:\u00a0\u3000x\n\n", {"x"}},
      {"EspacoDoFimFica", "data: a \n\n", {"a "}},
      {"DuasMetadesJuntas", "data: {\"t\":\ndata: \"nota\"}\n\n", {"{\"t\":\"nota\"}"}},
      {"Crlf", "data: a\r\n\r\ndata: b\r\n\r\n", {"a", "b"}},
      {"CrSozinhoNaoTerminaLinha", "data: a\rb\n\n", {"a\rb"}},
      {"SoUmCrRemovido", "data: a\r\r\n\n", {"a\r"}},
      {"Comentarios", ":ok\n\n: ping\n\n", {}},
      {"OutrosCamposIgnorados", "event: x\nid: 1\nretry: 5\nDATA: no\ndata : no\ndados\ndata: y\n\n", {"y"}},
      {"CortadoNoMeio", "data: a\n\ndata: perdido\n", {"a"}},
      {"CortadoSemFimDeLinha", "data: a\n\ndata: perd", {"a"}},
      {"Utf8", "data: ação ✓\n\n", {"ação ✓"}},
      {"LinhaNaoUtf8EFalha", "data: a\n\ndata: \xff\n\ndata: b\n\n", {"a"}, false},
      {"ComentarioNaoUtf8TambemFalha", ":\xc3\n", {}, false},
  };
  for (const auto& c : casos) {
    // size + 1 gives the stream in one call, 1 puts a cut inside each CR LF pair and each
    // multi-byte character, and 3 gives uneven cuts. UTF-8 therefore has to be judged on a
    // complete line, since a single piece may end in the middle of a character.
    for (std::size_t pedaco : {c.fluxo.size() + 1, std::size_t{1}, std::size_t{3}}) {
      SCOPED_TRACE(c.nome + " em pedacos de " + std::to_string(pedaco));
      const auto r = ler_em_pedacos(c.fluxo, pedaco);
      EXPECT_EQ(r.eventos, c.eventos);
      // In the row with the \xff line, event a was already handed over before the failure, and b
      // must not follow even when all the bytes come in one call.
      EXPECT_EQ(r.ok, c.ok);
    }
  }
}

TEST(HubEventosLeitor, EventoGrandeEmMuitosPedacos) {
  const std::string valor(100'000, 'v');
  // The stream is 100,008 bytes, so it takes 13 pieces, and the first line feed comes only in the
  // last one. The reader has to gather twelve full pieces without delivering anything.
  const auto r = ler_em_pedacos("data: " + valor + "\n\n", 8192);
  ASSERT_EQ(r.eventos.size(), 1u);
  EXPECT_EQ(r.eventos[0], valor);
}

TEST(HubEventosLeitor, UltimoIdEFechadoPelaLinhaEmBranco) {
  // The id of an event counts only once a blank line closes it. An id that is refused, for a
  // space, a carriage return or a length one byte over the limit, leaves the previous one in force
  // instead of clearing it.
  const std::pair<std::string, std::string> casos[] = {
      {"id: 1\ndata: a\n\nid:2\ndata: b\n\n", "2"},
      {"id: 1\ndata: a\n\nid: 2\ndata: b\n", "1"},  // the second event never closed
      {"id: 1\n\n", "1"},                               // an event without data still counts
      {"id: 1\n\ndata: a\n\n", "1"},                   // kept until another id comes
      {"id: 1\n\nid: a b\n\n", "1"},                   // not fit for a header: ignored
      {"id: 1\n\nid: a\rb\n\n", "1"},
      {"id: 1\n\nid: " + std::string(hub::LIMITE_ID_EVENTO + 1, 'x') + "\n\n", "1"},
  };
  for (const auto& [fluxo, id] : casos) {
    // Byte by byte, the id line and the blank line that confirms it arrive in different calls, so
    // the pending id must survive between them.
    for (std::size_t pedaco : {fluxo.size(), std::size_t{1}}) {
      SCOPED_TRACE(fluxo);
      EXPECT_EQ(ler_em_pedacos(fluxo, pedaco).ultimo_id, id);
    }
  }
}

TEST(HubEventosLeitor, LinhaOuEventoLongoDemaisDescartado) {
  struct Caso {
    std::string nome, fluxo;
    std::vector<std::string> eventos;
    std::size_t descartados;
  };
  // Lines of up to 16 bytes here.
  const std::string cabe(10, 'c'), passa(11, 'p');
  // "data: " takes 6 bytes, so 10 more make exactly 16 and 11 make 17. The carriage return is not
  // counted. The limit also holds for the joined data: 10 + 10 = 20 is too much although each line
  // fits. A long line, even a comment, drops everything up to the next blank line, and the count
  // goes up once per event, not per line.
  const Caso casos[] = {
      {"NoLimite", "data: " + cabe + "\n\n", {cabe}, 0},
      {"NoLimiteComCr", "data: " + cabe + "\r\n\n", {cabe}, 0},
      {"UmAMais", "data: " + passa + "\n\ndata: b\n\n", {"b"}, 1},
      {"MuitoMaisLongo", "data: " + std::string(1000, 'x') + "\n\ndata: b\n\n", {"b"}, 1},
      {"OEventoTodoSeVai", "data: a\ndata: " + passa + "\ndata: c\n\ndata: b\n\n", {"b"}, 1},
      {"DadosSomadosPassam", "data: " + cabe + "\ndata: " + cabe + "\n\ndata: b\n\n", {"b"}, 1},
      {"ComentarioLongoTambem", ":" + std::string(100, 'x') + "\n\ndata: b\n\n", {"b"}, 1},
      {"DoisEventosLongos", "data: " + passa + "\n\ndata: " + passa + "\n\n", {}, 2},
  };
  for (const auto& c : casos) {
    for (std::size_t pedaco : {c.fluxo.size(), std::size_t{1}, std::size_t{7}}) {
      SCOPED_TRACE(c.nome + " em pedacos de " + std::to_string(pedaco));
      // The small limit replaces the default, which keeps the rows short enough to count by hand.
      const auto r = ler_em_pedacos(c.fluxo, pedaco, 16);
      EXPECT_EQ(r.eventos, c.eventos);
      EXPECT_EQ(r.descartados, c.descartados);
      // Dropping an event is not a failure: the stream stays usable and the next event is read
      // normally.
      EXPECT_TRUE(r.ok);
    }
  }
}

TEST(HubEventosLeitor, LinhaDe40MBPassaDepressaEOEventoSeguinteChega) {
  // About 2,440 pieces of 16 KiB arrive before the first line feed, so any work that grows with
  // what came before is multiplied by that number.
  std::string fluxo = "data: {\"t\":\"note\",\"text\":\"" + std::string(40'000'000, 'x') + "\"}\n\n";
  fluxo += "data: {\"t\":\"depois\"}\n\n";
  const auto inicio = std::chrono::steady_clock::now();
  const auto r = ler_em_pedacos(fluxo, 16384);
  const auto gasto = std::chrono::steady_clock::now() - inicio;
  EXPECT_EQ(r.eventos, std::vector<std::string>{"{\"t\":\"depois\"}"});
  EXPECT_EQ(r.descartados, 1u);
  // A few passes over 40 MB; a reader that scanned or copied its buffer again
  // for every piece would take minutes.
  EXPECT_LT(gasto, 10s);
  // The largest event the limit lets through, in the same pieces, is read whole.
  const std::string nota(hub::LIMITE_LINHA_EVENTOS - 6, 'n');
  // "data: " and the note together are exactly LIMITE_LINHA_EVENTOS bytes, the longest line still
  // accepted.
  const auto grande = ler_em_pedacos("data: " + nota + "\n\n", 16384);
  ASSERT_EQ(grande.eventos.size(), 1u);
  EXPECT_EQ(grande.eventos[0].size(), nota.size());
}

// ---------------------------------------------------------------- the connection

hub::ConfigHub remoto(const std::string& url, const std::string& token = "tok-e") {
  hub::ConfigHub c;
  c.url = url;
  c.token = token;
  // With this set, the token above is the one sent. The test that uses a token file leaves the
  // flag at its default, and the token then comes from the folder.
  c.remoto = true;
  return c;
}

using Eventos = std::vector<std::pair<std::string, json>>;

// Returns a copy made while the lock is held, because in several tests another thread is still
// adding events. Callers can then compare or index it freely.
Eventos eventos_de(teste::AppFalsa& app) {
  std::lock_guard l(app.trava);
  return app.eventos;
}

// Polls every 5 ms and gives false once the limit has passed. The condition is tested before the
// clock, so it runs at least once. No lock is held around it; conditions that look at shared data
// must do their own locking, as eventos_de does.
bool esperar_ate(const std::function<bool()>& condicao, std::chrono::milliseconds limite = 30s) {
  const auto fim = std::chrono::steady_clock::now() + limite;
  while (!condicao()) {
    if (std::chrono::steady_clock::now() > fim) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// There is no Content-Length, so the body lasts until the server closes the socket. That is how
// the handlers below choose when a stream ends.
const std::string CABECA_SSE = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";

TEST(HubEventosConexao, EventosEFimDaConexao) {
  struct Caso {
    std::string nome, resposta;
    Eventos esperado;
  };
  // What an accepted stream without a complete, valid event must report: up once, then down once.
  const Eventos so_conexao = {{"hub-conexao", true}, {"hub-conexao", false}};
  // Connection state is reported only for an accepted answer. After a 401 or a 500 there is not
  // even a false, and the event in the body of the 401 is not read. A stream that fails on bad
  // UTF-8 ends like one that was closed.
  const Caso casos[] = {
      {"EventosEntreComentarios",
       CABECA_SSE + ":ok\n\ndata: {\"t\":\"a\"}\r\n\r\n: ping\n\ndata: {\"t\":\ndata: \"b\"}\n\n",
       {{"hub-conexao", true}, {"hub-evento", "{\"t\":\"a\"}"}, {"hub-evento", "{\"t\":\"b\"}"}, {"hub-conexao", false}}},
      {"CortadoNoMeioDoEvento", CABECA_SSE + "data: {\"t\":\"a\"}\n", so_conexao},
      {"NaoUtf8", CABECA_SSE + "data: \xff\n\ndata: b\n\n", so_conexao},
      {"FechadoSemCorpo", CABECA_SSE, so_conexao},
      {"Recusado", teste::resposta_http(401, "data: a\n\n"), {}},
      {"ErroDoHub", teste::resposta_http(500, ""), {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    ServidorHttp hub([&](const Recebido&, int fd, const std::atomic<bool>&) { teste::enviar_tudo(fd, c.resposta); });
    teste::AppFalsa app;
    // Returns only when the stream is over, so the event list is complete and needs no waiting.
    hub::conectar_eventos(remoto(hub.url()), app);
    EXPECT_EQ(eventos_de(app), c.esperado);
    const auto pedido = hub.recebidos().at(0);
    EXPECT_EQ(pedido.metodo, "GET");
    EXPECT_EQ(pedido.alvo, "/events");
    EXPECT_EQ(pedido.cabecalho("x-lumeride-token"), "tok-e");
  }
  // No hub at all: nothing is reported.
  teste::AppFalsa app;
  hub::conectar_eventos(remoto("http://127.0.0.1:" + std::to_string(teste::porta_morta())), app);
  EXPECT_TRUE(eventos_de(app).empty());
}

TEST(HubEventosConexao, EventosChegamEnquantoOFluxoSegueAberto) {
  ServidorHttp hub([](const Recebido&, int fd, const std::atomic<bool>& parando) {
    // The pause before the second event makes it travel apart from the first, and the long wait
    // after it keeps the socket open while the test looks at the list.
    teste::enviar_tudo(fd, CABECA_SSE + "data: 1\n\n");
    teste::esperar(parando, 300ms);
    teste::enviar_tudo(fd, "data: 2\n\n");
    teste::esperar(parando, 30s);
  });
  teste::AppFalsa app;
  std::thread t([&] { hub::conectar_eventos(remoto(hub.url()), app); });
  // The thread uses hub and app by reference and is still running here. Leaving the test before
  // the join would destroy a joinable thread and end the process, so a failed check lets the test
  // continue.
  EXPECT_TRUE(esperar_ate([&] { return eventos_de(app).size() == 3; }));
  // Payloads are passed on as text: the expected value is the JSON string "1", not the number.
  EXPECT_EQ(eventos_de(app), (Eventos{{"hub-conexao", true}, {"hub-evento", "1"}, {"hub-evento", "2"}}));
  hub.parar();  // the hub goes away: the stream ends
  t.join();
  EXPECT_EQ(eventos_de(app).back(), (std::pair<std::string, json>{"hub-conexao", false}));
}

TEST(HubEventosConexao, RecusadoTentaDeNovoComOTokenRelido) {
  teste::PastaTemporaria dados;
  ServidorHttp hub([](const Recebido& r, int fd, const std::atomic<bool>&) {
    // A request without the header compares unequal as well, so it is refused like a wrong token.
    if (r.cabecalho("x-lumeride-token") != "bom") return (void)teste::enviar_tudo(fd, teste::resposta_http(401, ""));
    teste::enviar_tudo(fd, CABECA_SSE + "data: entrou\n\n");
  });
  // Local mode: the token is the local hub's file, written after a few refusals.
  hub::ConfigHub c;
  c.url = hub.url();
  c.pasta = dados.caminho();
  int tentativas = 0;
  teste::AppFalsa app;
  hub::seguir_eventos(
      c, app,
      [&] {
        // The condition runs once before each attempt. With the counter at 0 and 1 there is no
        // file and the hub refuses; at 2 the file is written just before the third attempt; at 4
        // the loop ends, after four requests.
        if (tentativas == 2) teste::escrever(dados / "token", "bom\n");
        return tentativas++ < 4;
      },
      20ms);
  // Optional values tell an empty header from an absent one. Without a token file the header is
  // still sent, empty; the line feed at the end of the file is not part of the token.
  std::vector<std::optional<std::string>> tokens;
  for (const auto& r : hub.recebidos()) tokens.push_back(r.cabecalho("x-lumeride-token"));
  EXPECT_EQ(tokens, (std::vector<std::optional<std::string>>{"", "", "bom", "bom"}));
  EXPECT_EQ(eventos_de(app), (Eventos{{"hub-conexao", true},
                                      {"hub-evento", "entrou"},
                                      {"hub-conexao", false},
                                      {"hub-conexao", true},
                                      {"hub-evento", "entrou"},
                                      {"hub-conexao", false}}));
}

TEST(HubEventosConexao, ReconectaDoisSegundosDepoisQueOHubVolta) {
  // The first hub holds the stream open; it stops, and another takes its port.
  auto primeiro = std::make_unique<ServidorHttp>([](const Recebido&, int fd, const std::atomic<bool>& parando) {
    teste::enviar_tudo(fd, CABECA_SSE + "data: antes\n\n");
    teste::esperar(parando, 60s);
  });
  // Kept because the first hub is gone by the time the second one needs the same port.
  const int porta = primeiro->porta();
  const auto c = remoto(primeiro->url());
  // Atomic, since the second hub's handler clears it while the thread that follows the events
  // reads it.
  std::atomic<bool> continuar{true};
  teste::AppFalsa app;
  // No pause is given, so this test measures the default one; the other tests pass 20 ms to stay
  // short.
  std::thread t([&] { hub::seguir_eventos(c, app, [&] { return continuar.load(); }); });

  ASSERT_TRUE(esperar_ate([&] { return eventos_de(app).size() == 2; }));
  // Taken before the stream can end, so the reader's pause starts after it.
  const auto caiu = std::chrono::steady_clock::now();
  primeiro->parar();
  ASSERT_TRUE(esperar_ate([&] { return eventos_de(app).size() == 3; }));
  EXPECT_EQ(eventos_de(app)[2], (std::pair<std::string, json>{"hub-conexao", false}));
  // The first server is destroyed before the second is built, which has to bind the same port.
  primeiro.reset();

  // Stays at -1 if no client comes back, which fails the lower bound below.
  std::atomic<long long> reconectou_ms{-1};
  ServidorHttp segundo(
      [&](const Recebido&, int fd, const std::atomic<bool>&) {
        reconectou_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - caiu).count();
        // Cleared before the answer is sent. Once the client has seen this stream end, the loop
        // must already find it false, or it would go on to another attempt.
        continuar = false;
        teste::enviar_tudo(fd, CABECA_SSE + "data: depois\n\n");
      },
      porta);
  t.join();
  EXPECT_EQ(eventos_de(app), (Eventos{{"hub-conexao", true},
                                      {"hub-evento", "antes"},
                                      {"hub-conexao", false},
                                      {"hub-conexao", true},
                                      {"hub-evento", "depois"},
                                      {"hub-conexao", false}}));
  // The clock starts just before the first hub stops; 100 ms are allowed under the 2 s pause.
  EXPECT_GE(reconectou_ms.load(), 1900);
  EXPECT_LT(reconectou_ms.load(), 10'000) << "the 2 s pause, not a longer wait";
}

TEST(HubEventosConexao, VoltaComOUltimoIdVisto) {
  std::atomic<int> conexoes{0};
  ServidorHttp hub([&](const Recebido&, int fd, const std::atomic<bool>&) {
    // The first stream closes two events, the second none.
    if (conexoes++ == 0) teste::enviar_tudo(fd, CABECA_SSE + "id: e-1\ndata: a\n\nid: e-2\ndata: b\n\nid: e-3\ndata: c\n");
    else teste::enviar_tudo(fd, CABECA_SSE + ":ok\n\n");
  });
  teste::AppFalsa app;
  int vezes = 0;
  // Three attempts, so the id has to outlive a second stream that brought none of its own.
  hub::seguir_eventos(remoto(hub.url()), app, [&] { return vezes++ < 3; }, 20ms);
  std::vector<std::optional<std::string>> ids;
  for (const auto& r : hub.recebidos()) ids.push_back(r.cabecalho("last-event-id"));
  // The first request has no header at all. e-3 was never closed by a blank line, so e-2 is sent,
  // and sent again after the empty stream.
  EXPECT_EQ(ids, (std::vector<std::optional<std::string>>{std::nullopt, "e-2", "e-2"}));
}

// The kernel's timer of the client's end of a loopback connection, from
// /proc/net/tcp: 2 while the keep-alive timer runs.
std::optional<int> temporizador_tcp(int porta_local, int porta_remota) {
  std::ifstream f("/proc/net/tcp");
  std::string linha;
  // Skips the column titles.
  std::getline(f, linha);
  char local[16], remoto_[16];
  std::snprintf(local, sizeof local, "0100007F:%04X", porta_local);
  std::snprintf(remoto_, sizeof remoto_, "0100007F:%04X", porta_remota);
  while (std::getline(f, linha)) {
    std::istringstream s(linha);
    std::string sl, loc, rem, st, filas, timer;
    s >> sl >> loc >> rem >> st >> filas >> timer;
    // Both ends must match, because a loopback connection has a second row with the ports swapped
    // for the server's side. The timer field looks like 02:00000A3C, and the part before the colon
    // is the kind of timer.
    if (loc == local && rem == remoto_) return std::stoi(timer.substr(0, timer.find(':')), nullptr, 16);
  }
  return std::nullopt;
}

TEST(HubEventosConexao, FluxoTemKeepAliveTcp) {
  ServidorHttp hub([](const Recebido&, int fd, const std::atomic<bool>& parando) {
    teste::enviar_tudo(fd, CABECA_SSE + ":ok\n\n");
    teste::esperar(parando, 30s);
  });
  teste::AppFalsa app;
  std::thread t([&] { hub::conectar_eventos(remoto(hub.url()), app); });
  ASSERT_TRUE(esperar_ate([&] { return !eventos_de(app).empty(); }));
  // Idle, the connection shows its keep-alive timer once nothing sent is
  // awaiting an acknowledgement; without keep-alive it shows none.
  const int cliente = hub.recebidos().at(0).porta_cliente;
  // The result is not checked here; the next line reads the timer again, so that a failure prints
  // the value found.
  esperar_ate([&] { return temporizador_tcp(cliente, hub.porta()) == 2; });
  EXPECT_EQ(temporizador_tcp(cliente, hub.porta()), 2);
  hub.parar();
  t.join();
}

}  // namespace
