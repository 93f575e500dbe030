#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "ambiente.h"
#include "dados.h"

namespace {

using dados::json;
using std::chrono::milliseconds;
using std::chrono::seconds;

std::vector<json> linhas(const std::filesystem::path& p) {
  std::vector<json> r;
  std::istringstream s(teste::ler(p));
  for (std::string l; std::getline(s, l);) r.push_back(json::parse(l));
  return r;
}

TEST(CarimboUtc, Tabela) {
  struct Caso { std::chrono::microseconds desde_epoca; const char* esperado; } casos[] = {
      {seconds(0), "1970-01-01T00:00:00.000Z"},
      {-seconds(86400), "1970-01-01T00:00:00.000Z"},  // before the epoch
      {seconds(1741064767) + milliseconds(89), "2025-03-04T05:06:07.089Z"},
      {seconds(1741064767) + std::chrono::microseconds(999'999), "2025-03-04T05:06:07.999Z"},
      {seconds(951782400), "2000-02-29T00:00:00.000Z"},
      {seconds(253402300800LL), "10000-01-01T00:00:00.000Z"},
  };
  for (const auto& c : casos)
    EXPECT_EQ(dados::carimbo_utc(std::chrono::sys_time<std::chrono::microseconds>(c.desde_epoca)), c.esperado);
}

TEST(Registrar, LinhaCompactaComCamposEmOrdem) {
  teste::PastaDados pasta;
  dados::registrar("main", "inicio", {{"versao", "1.10.14"}, {"hub", "http://x"}, {"ts", 5}});
  dados::registrar("main", "nada", json::array({1, 2}));
  dados::registrar("main", "linha", {{"t", "a\nb"}, {"u", "ção"}});
  const std::string bruto = teste::ler(pasta / "lumeride.log");
  std::istringstream s(bruto);
  std::string l1, l2, l3;
  std::getline(s, l1), std::getline(s, l2), std::getline(s, l3);
  EXPECT_EQ(bruto.back(), '\n');
  EXPECT_EQ(bruto.find('\r'), std::string::npos);
  EXPECT_TRUE(l1.starts_with("{\"ev\":\"inicio\",\"hub\":\"http://x\",\"src\":\"main\",\"ts\":\"")) << l1;
  EXPECT_TRUE(l1.ends_with("Z\",\"versao\":\"1.10.14\"}")) << l1;
  EXPECT_EQ(json::parse(l2).size(), 3u);
  EXPECT_NE(l3.find("\"t\":\"a\\nb\""), std::string::npos) << l3;
  EXPECT_NE(l3.find("ção"), std::string::npos);
}

TEST(Registrar, RegistroDaInterface) {
  teste::PastaDados pasta;
  std::string longo;
  for (int i = 0; i < 50; ++i) longo += "é";
  for (int i = 0; i < 50; ++i) longo += "x";
  dados::registrar_ui("x", "hello");
  dados::registrar_ui("y", {{"ts", 1}, {"a", 2}});
  dados::registrar_ui(longo, nullptr);
  const auto r = linhas(pasta / "lumeride.log");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].dump().substr(0, 36), "{\"ev\":\"x\",\"msg\":\"hello\",\"src\":\"ui\",\"");
  EXPECT_EQ(r[1]["a"], 2);
  EXPECT_TRUE(r[1]["ts"].is_string());
  EXPECT_EQ(r[2]["ev"], longo.substr(0, 50 * 2 + 30));  // 80 code points
  EXPECT_TRUE(r[2].contains("msg") && r[2]["msg"].is_null());
}

TEST(Registrar, MoveAcimaDoLimite) {
  teste::PastaDados pasta;
  const auto log = pasta / "lumeride.log", prev = pasta / "lumeride.prev.log";
  teste::escrever(prev, "muito antigo\n");
  teste::escrever(log, "");
  std::filesystem::resize_file(log, dados::LIMITE_LOG);
  dados::registrar("main", "a", nullptr);  // exactly the limit: appended to
  EXPECT_GT(std::filesystem::file_size(log), dados::LIMITE_LOG);
  EXPECT_EQ(teste::ler(prev), "muito antigo\n");
  dados::registrar("main", "b", nullptr);  // above it: moved aside first
  EXPECT_GT(std::filesystem::file_size(prev), dados::LIMITE_LOG);
  const auto novo = linhas(log);
  ASSERT_EQ(novo.size(), 1u);
  EXPECT_EQ(novo[0]["ev"], "b");
}

TEST(Registrar, EscritoresSimultaneosNaoPerdemNadaAtravesDaRotacao) {
  teste::PastaDados pasta;
  const auto log = pasta / "lumeride.log", prev = pasta / "lumeride.prev.log";
  teste::escrever(log, "");
  std::filesystem::resize_file(log, dados::LIMITE_LOG - 4096);
  constexpr int THREADS = 8, POR_THREAD = 200;
  const std::string enchimento(300, 'z');
  std::vector<std::thread> ts;
  for (int t = 0; t < THREADS; ++t)
    ts.emplace_back([&, t] {
      for (int i = 0; i < POR_THREAD; ++i) dados::registrar("main", "e", {{"t", t}, {"i", i}, {"z", enchimento}});
    });
  for (auto& t : ts) t.join();

  // The old log was moved exactly once: the previous file starts with the padding
  // and every record is in one file or the other, whole.
  std::string antigo = teste::ler(prev);
  ASSERT_GE(antigo.size(), dados::LIMITE_LOG - 4096);
  EXPECT_EQ(antigo.substr(0, 16), std::string(16, '\0'));
  std::set<std::pair<int, int>> vistos;
  std::istringstream s(antigo.substr(dados::LIMITE_LOG - 4096) + teste::ler(log));
  for (std::string l; std::getline(s, l);) {
    const json r = json::parse(l);  // throws on a split or mixed line
    EXPECT_TRUE(vistos.insert({r["t"].get<int>(), r["i"].get<int>()}).second);
  }
  EXPECT_EQ(vistos.size(), static_cast<std::size_t>(THREADS * POR_THREAD));
}

TEST(Registrar, PastaInutilizavelNaoFalha) {
  teste::PastaTemporaria raiz;
  teste::escrever(raiz / "arquivo", "x");
  teste::Variavel v("LUMERIDE_DATA", (raiz / "arquivo" / "dentro").string());
  dados::registrar("main", "perdido", nullptr);  // must simply return
  SUCCEED();
}

}  // namespace
