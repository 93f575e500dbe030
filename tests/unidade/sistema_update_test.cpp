// The update check: version comparison, the check loop against a local
// manifest server with a clock the test moves, and the notice's six-hour rule.

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

#include "ambiente.h"
#include "app_falsa.h"
#include "servidor_http.h"
#include "sistema.h"

using namespace std::chrono_literals;
using json = nlohmann::json;
using teste::ServidorHttp;

namespace {

TEST(VersaoMaisNova, Tabela) {
  struct Caso {
    const char* candidata;
    const char* atual;
    bool nova;
  };
  const Caso casos[] = {
      {"1.4.3", "1.4.2", true},
      {"2", "1.4.2", true},
      {"1.3.99", "1.4.2", false},
      {"1.4.2", "1.4.2", false},
      {"1.4.2.7", "1.4.2", false},  // only three parts count
      {"", "1.4.2", false},         // reads as the single part 0
      {"1.04.2", "1.4.2", false},   // equal
      {"1.4.10", "1.4.9", true},    // numbers, not text
      {"1.5", "1.4.2", true},
      {"1.4", "1.4.2", false},
      {"1.4.2", "1.4", true},       // same start: the longer list is newer
      {"+1.+4.+3", "1.4.2", true},  // one leading "+" is allowed
      {"1.4.++3", "1.4.2", false},  // two are not: 0
      {"1.4.3-beta", "1.4.2", false},
      {"1.4. 3", "1.4.2", false},   // nothing trimmed
      {"1.4.18446744073709551615", "1.4.2", true},
      {"1.4.18446744073709551616", "1.4.2", false},  // too large: 0
      {"1.10.15", "1.10.14", true},
      {"0.0.0", "", true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.candidata) + " vs " + c.atual);
    EXPECT_EQ(sistema::versao_mais_nova(c.candidata, c.atual), c.nova);
  }
}

std::vector<json> registros_do_log(const teste::PastaDados& d) {
  std::vector<json> r;
  std::istringstream s(teste::ler(d / "lumeride.log"));
  for (std::string l; std::getline(s, l);)
    if (!l.empty()) r.push_back(json::parse(l));
  return r;
}

const std::string AVISO = "Atualização do Lumeride disponível";

std::string texto_aviso(const std::string& v) {
  return "Versão " + v + " pronta para instalar. Clique no botão ⬆ " + v + " no topo do painel.";
}

// The program's services with a clock that moves only by the loop's sleeps
// (plus any extra a cycle asks for) and a loop that stops after the cycles.
struct Relogio {
  sistema::Instante agora = sistema::Instante{} + 1000h;
  std::vector<std::chrono::milliseconds> sonos;
  std::vector<std::size_t> pedidos_ao_dormir;
};

TEST(ChecarUpdate, LacoEventosEAvisos) {
  teste::PastaDados dados;
  teste::AppFalsa app;

  struct Ciclo {
    std::string resposta;                     // the whole HTTP answer
    std::chrono::seconds antes{0};            // extra time before this cycle
    json evento;                              // the `update` payload, or null
    std::optional<std::string> aviso;         // the notice's text, when one is shown
    std::optional<std::string> falha_aviso = std::nullopt;  // the notification layer fails with this
  };
  auto m = [](const json& j) { return teste::resposta_http(200, j.dump()); };
  const std::string mil(1000, 'x');
  const std::vector<Ciclo> ciclos = {
      {m({{"desktop", {{"versao", "1.4.3"}}}, {"notas", "primeira"}}), 0s,
       {{"versao", "1.4.3"}, {"notas", "primeira"}}, texto_aviso("1.4.3") + "\nprimeira"},
      // the same version 30 minutes later: the event again, no notice
      {m({{"desktop", {{"versao", "1.4.3"}}}, {"notas", "primeira"}}), 0s,
       {{"versao", "1.4.3"}, {"notas", "primeira"}}, std::nullopt},
      // a different version: a notice at once; notes that are not text stay out of it
      {m({{"desktop", {{"versao", "1.5.0"}}}, {"notas", {{"k", 1}}}}), 0s,
       {{"versao", "1.5.0"}, {"notas", {{"k", 1}}}}, texto_aviso("1.5.0")},
      // failures are silent
      {teste::resposta_http(500, "{}"), 0s, nullptr, std::nullopt},
      {teste::resposta_http(200, "nao e json"), 0s, nullptr, std::nullopt},
      {"HTTP/1.1 200 OK\r\nContent-Length: 50\r\nConnection: close\r\n\r\n{\"desktop\"", 0s, nullptr, std::nullopt},
      // only three parts count: no event
      {m({{"desktop", {{"versao", "1.4.2.9"}}}}), 0s, nullptr, std::nullopt},
      // no text version: stored, never announced
      {m({{"desktop", {{"versao", 2}}}}), 0s, nullptr, std::nullopt},
      // 1.5.0 again, six hours after its notice: a new notice; no notes: null
      {m({{"desktop", {{"versao", "1.5.0"}}}}), 21600s - 6 * 1800s, {{"versao", "1.5.0"}, {"notas", nullptr}},
       texto_aviso("1.5.0")},
      // empty notes: no line break
      {m({{"desktop", {{"versao", "1.6.0"}}}, {"notas", ""}}), 0s, {{"versao", "1.6.0"}, {"notas", ""}},
       texto_aviso("1.6.0")},
      // long notes: the first 300 in the notice, all of them in the event
      {m({{"desktop", {{"versao", "1.7.0"}}}, {"notas", "ç" + mil}}), 0s, {{"versao", "1.7.0"}, {"notas", "ç" + mil}},
       texto_aviso("1.7.0") + "\nç" + std::string(299, 'x')},
      // a notice that fails is logged, and counts as shown
      {m({{"desktop", {{"versao", "1.8.0"}}}}), 0s, {{"versao", "1.8.0"}, {"notas", nullptr}}, std::nullopt,
       "servidor de notificacoes fora"},
      {m({{"desktop", {{"versao", "1.8.0"}}}}), 0s, {{"versao", "1.8.0"}, {"notas", nullptr}}, std::nullopt},
  };

  std::atomic<std::size_t> pedidos{0};
  ServidorHttp servidor([&](const teste::Recebido&, int fd, const std::atomic<bool>&) {
    const std::size_t i = pedidos++;
    teste::enviar_tudo(fd, i < ciclos.size() ? ciclos[i].resposta : teste::resposta_http(404, ""));
  });
  teste::Variavel url("LUMERIDE_UPDATE_URL", servidor.url("/downloads/latest.json"));

  Relogio r;
  auto s = sistema::servicos_do_programa();
  s.versao = "1.4.2";
  s.agora = [&] { return r.agora; };
  s.dormir = [&](std::chrono::milliseconds d) {
    r.sonos.push_back(d);
    r.pedidos_ao_dormir.push_back(pedidos);
    const std::size_t proximo = r.sonos.size() - 1;  // the cycle that comes after this sleep
    if (proximo >= ciclos.size()) return false;
    r.agora += d + ciclos[proximo].antes;
    app.erro_notificar = ciclos[proximo].falha_aviso;
    return true;
  };

  // Runs the whole loop; the cycles are then checked one by one from what it recorded.
  sistema::checar_update(app, s);

  ASSERT_EQ(pedidos, ciclos.size());
  ASSERT_EQ(r.sonos.size(), ciclos.size() + 1);
  EXPECT_EQ(r.sonos[0], 10s);
  EXPECT_EQ(r.pedidos_ao_dormir[0], 0u) << "no request before the first 10 s";
  for (std::size_t i = 1; i < r.sonos.size(); ++i) {
    EXPECT_EQ(r.sonos[i], 1800s);
    EXPECT_EQ(r.pedidos_ao_dormir[i], i) << "one request per cycle";
  }

  // Events and notices in order.
  std::vector<json> eventos_esperados;
  std::vector<std::pair<std::string, std::string>> avisos_esperados;
  for (const auto& c : ciclos) {
    if (!c.evento.is_null()) eventos_esperados.push_back(c.evento);
    if (c.aviso) avisos_esperados.emplace_back(AVISO, *c.aviso);
  }
  std::vector<json> eventos;
  for (const auto& [nome, payload] : app.eventos) {
    EXPECT_EQ(nome, "update");
    eventos.push_back(payload);
  }
  EXPECT_EQ(eventos, eventos_esperados);
  EXPECT_EQ(app.notificacoes, avisos_esperados);

  // The failed notice was logged once; the next cycle did not try again.
  int falhas = 0;
  for (const auto& reg : registros_do_log(dados))
    if (reg["ev"] == "update-aviso-falhou") {
      ++falhas;
      EXPECT_EQ(reg["src"], "main");
      EXPECT_EQ(reg["err"], "servidor de notificacoes fora");
    }
  EXPECT_EQ(falhas, 1);

  // The last good manifest stays in place.
  ASSERT_TRUE(sistema::manifesto());
  EXPECT_EQ((*sistema::manifesto())["desktop"]["versao"], "1.8.0");
}

TEST(ChecarUpdate, FalhaDepoisDeUmBomGuardaOManifestoAnterior) {
  teste::AppFalsa app;
  std::atomic<int> n{0};
  ServidorHttp servidor([&](const teste::Recebido&, int fd, const std::atomic<bool>&) {
    if (n++ == 0) teste::enviar_tudo(fd, teste::resposta_http(200, R"({"desktop":{"versao":"0.1"},"x":1})"));
    else teste::enviar_tudo(fd, teste::resposta_http(503, R"({"desktop":{"versao":"9"}})"));
  });
  teste::Variavel url("LUMERIDE_UPDATE_URL", servidor.url("/latest.json"));
  auto s = sistema::servicos_do_programa();
  int voltas = 0;
  s.dormir = [&](std::chrono::milliseconds) { return voltas++ < 2; };
  sistema::checar_update(app, s);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(sistema::manifesto(), json::parse(R"({"desktop":{"versao":"0.1"},"x":1})"));
  EXPECT_TRUE(app.eventos.empty());
}

TEST(ChecarUpdate, EnderecoVazioFalhaEmSilencio) {
  teste::AppFalsa app;
  teste::Variavel url("LUMERIDE_UPDATE_URL", "");
  EXPECT_EQ(sistema::endereco_manifesto(), "");
  auto s = sistema::servicos_do_programa();
  int voltas = 0;
  s.dormir = [&](std::chrono::milliseconds) { return voltas++ < 3; };
  sistema::checar_update(app, s);
  EXPECT_TRUE(app.eventos.empty());
  EXPECT_TRUE(app.notificacoes.empty());
}

TEST(ChecarUpdate, EnderecoPadraoSemVariavel) {
  teste::Variavel url("LUMERIDE_UPDATE_URL", std::nullopt);
  EXPECT_EQ(sistema::endereco_manifesto(), "https://halvex.org/downloads/lumeride/latest.json");
  teste::Variavel ruim("LUMERIDE_UPDATE_URL", "http://a/\xff");
  EXPECT_EQ(sistema::endereco_manifesto(), "https://halvex.org/downloads/lumeride/latest.json");
}

// The six-hour rule at its edge, and per version.
TEST(AvisarUpdate, UmaVezPorVersaoACadaSeisHoras) {
  teste::AppFalsa app;
  sistema::Instante agora = sistema::Instante{} + 5000h;
  auto s = sistema::servicos_do_programa();
  s.agora = [&] { return agora; };
  struct Passo {
    std::chrono::seconds depois;  // time since the previous step
    std::string versao;
    bool mostra;
  };
  const Passo passos[] = {
      {0s, "3.0.0", true},
      {21599s, "3.0.0", false},  // 5 h 59 min 59 s after the notice
      {1s, "3.0.0", true},       // exactly six hours
      {1s, "3.0.1", true},       // another version at once
      {1s, "3.0.0", true},       // and back: the record holds only the last one
      {0s, "3.0.0", false},
  };
  std::size_t mostrados = 0;
  for (const auto& p : passos) {
    agora += p.depois;
    sistema::avisar_update(app, s, p.versao, "");
    SCOPED_TRACE(p.versao);
    if (p.mostra) ++mostrados;
    ASSERT_EQ(app.notificacoes.size(), mostrados);
  }
}

}  // namespace
