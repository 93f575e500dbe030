#include "hub.h"

#include <functional>
#include <future>

#include <gtest/gtest.h>

#include "ambiente.h"
#include "fatal.h"
#include "resultado_teste.h"

namespace {

const std::string LOCAL = "http://127.0.0.1:7334";

// What the program would read at start: two variables and two files.
struct Fontes {
  std::optional<std::string> url_env = std::nullopt, token_env = std::nullopt;
  std::optional<std::string> hub_json = std::nullopt;  // content of hub.json, when present
  std::string apps_yml = "cols: 6\ntiles: []\n";  // always present, so no other copy is read
};

struct Esperado {
  std::string url;
  std::string token;
  std::optional<std::string> id;
  bool remoto;
};

struct Caso {
  std::string nome;
  Fontes fontes;
  Esperado esperado;
};

// Sets the sources up for the life of the object.
class Cenario {
 public:
  explicit Cenario(const Fontes& f)
      : url_("LUMERIDE_HUB_URL", f.url_env), token_("LUMERIDE_HUB_TOKEN", f.token_env) {
    if (f.hub_json) teste::escrever(dados_ / "hub.json", *f.hub_json);
    teste::escrever(dados_ / "apps.yml", f.apps_yml);
  }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return dados_ / p; }

 private:
  teste::PastaDados dados_;
  teste::Variavel url_, token_;
};

const std::string PAR = R"({"url":"https://par.example","token":"tok-par","id":"p-1"})";
const std::string YML = "hub:\n  url: 'https://yml.example'\n  token: 'tok-yml'\n";

const Caso CASOS[] = {
    {"NadaDaModoLocal", {}, {LOCAL, "", std::nullopt, false}},
    // Environment first; token and id of hub.json whichever source gave the URL.
    {"UrlDoAmbienteTokenEIdDoHubJson", {"https://env.example", {}, PAR, YML}, {"https://env.example", "tok-par", "p-1", true}},
    {"TokenDoAmbienteVence", {"https://env.example", "tok-env", PAR, YML}, {"https://env.example", "tok-env", "p-1", true}},
    {"TokenDoAmbienteVazioETomado", {"https://env.example", "", PAR, YML}, {"https://env.example", "", "p-1", true}},
    {"UrlDoAmbienteVaziaDaLocalMesmoComHubJson", {"", "tok-env", PAR, YML}, {LOCAL, "", std::nullopt, false}},
    {"UrlDoAmbienteInvalidaIgnorada", {"https://\xff.example", {}, PAR, YML}, {"https://par.example", "tok-par", "p-1", true}},
    {"TokenDoAmbienteInvalidoIgnorado", {{}, "tok\xfe", PAR, YML}, {"https://par.example", "tok-par", "p-1", true}},
    // hub.json
    {"HubJson", {{}, {}, PAR, YML}, {"https://par.example", "tok-par", "p-1", true}},
    {"HubJsonUrlVaziaETomada", {{}, {}, R"({"url":"","token":"t"})", YML}, {LOCAL, "", std::nullopt, false}},
    {"HubJsonUrlNumeroPassaAoAppsYml", {{}, {}, R"({"url":42,"id":"p-2"})", YML}, {"https://yml.example", "tok-yml", "p-2", true}},
    {"HubJsonTokenEIdNaoTexto", {{}, {}, R"({"url":"https://par.example","token":5,"id":7})", YML}, {"https://par.example", "tok-yml", std::nullopt, true}},
    {"HubJsonNaoObjeto", {{}, {}, R"(["https://par.example"])", YML}, {"https://yml.example", "tok-yml", std::nullopt, true}},
    {"HubJsonNaoJson", {{}, {}, R"({"url":)", YML}, {"https://yml.example", "tok-yml", std::nullopt, true}},
    {"LocalNaoLeTokenNemIdDoHubJson", {{}, {}, R"({"token":"t","id":"i"})"}, {LOCAL, "", std::nullopt, false}},
    // apps.yml
    {"AppsYml", {{}, {}, {}, YML}, {"https://yml.example", "tok-yml", std::nullopt, true}},
    {"AppsYmlHubNaoMapa", {{}, {}, {}, "hub: 'https://yml.example'\n"}, {LOCAL, "", std::nullopt, false}},
    {"AppsYmlUrlNaoTexto", {{}, {}, {}, "hub:\n  url: 7334\n"}, {LOCAL, "", std::nullopt, false}},
    // White space, slashes and the form of the URL.
    {"EspacosEBarrasRemovidos", {" \t\u00a0https://h.example/base///\u3000\n", " \u2003tok/ \n"}, {"https://h.example/base", "tok/", std::nullopt, true}},
    {"EspacoAntesDasBarrasFica", {"https://h.example /"}, {"https://h.example ", "", std::nullopt, true}},
    {"UmCaractereBasta", {"http://x"}, {"http://x", "", std::nullopt, true}},
    {"HttpSozinhoDaLocal", {"http://"}, {LOCAL, "", std::nullopt, false}},
    {"HttpsSozinhoDaLocal", {"https://"}, {LOCAL, "", std::nullopt, false}},
    {"HttpComTresBarrasDaLocal", {"http:///"}, {LOCAL, "", std::nullopt, false}},
    {"EsquemaEmMaiusculasDaLocal", {"HTTPS://h.example"}, {LOCAL, "", std::nullopt, false}},
    {"EsquemaMistoDaLocal", {"Http://h.example"}, {LOCAL, "", std::nullopt, false}},
    {"OutroEsquemaDaLocal", {"ftp://h.example"}, {LOCAL, "", std::nullopt, false}},
    {"UmaBarraSoDaLocal", {"http:/h.example"}, {LOCAL, "", std::nullopt, false}},
};

void PrintTo(const Caso& c, std::ostream* os) { *os << c.nome; }

class HubConfig : public testing::TestWithParam<Caso> {};

TEST_P(HubConfig, Calcular) {
  const auto& c = GetParam();
  Cenario cenario(c.fontes);
  const hub::ConfigHub h = hub::calcular();
  EXPECT_EQ(h.url, c.esperado.url);
  EXPECT_EQ(h.token, c.esperado.token);
  EXPECT_EQ(h.id, c.esperado.id);
  EXPECT_EQ(h.remoto, c.esperado.remoto);
  EXPECT_EQ(h.pasta, cenario / "hub-data");
  EXPECT_FALSE(std::filesystem::exists(h.pasta));  // not created here
}

INSTANTIATE_TEST_SUITE_P(Fontes, HubConfig, testing::ValuesIn(CASOS),
                         [](const testing::TestParamInfo<Caso>& i) { return i.param.nome; });

// ---------------------------------------------------------------- token

TEST(HubToken, LocalLeOArquivoACadaChamada) {
  Cenario cenario({});
  const auto c = hub::calcular();
  ASSERT_FALSE(c.remoto);
  const auto arquivo = cenario / "hub-data" / "token";
  EXPECT_EQ(hub::token_de(c), "");  // no file yet

  struct Passo {
    std::string conteudo, esperado;
  };
  const Passo passos[] = {
      {" \t abc-123\n", "abc-123"}, {"outro", "outro"}, {"", ""},
      {"\xff\xfe", ""},             {" \n ", ""},       {"\u00a0volta\u2028", "volta"},
  };
  for (const auto& p : passos) {
    teste::escrever(arquivo, p.conteudo);
    EXPECT_EQ(hub::token_de(c), p.esperado) << p.conteudo;
  }
  std::filesystem::remove(arquivo);
  EXPECT_EQ(hub::token_de(c), "");
  std::filesystem::create_directories(arquivo);  // unreadable as a file
  EXPECT_EQ(hub::token_de(c), "");
}

TEST(HubToken, RemotoUsaOConfigurado) {
  Cenario cenario({"https://h.example", " tok \n"});
  teste::escrever(cenario / "hub-data" / "token", "do-arquivo");
  EXPECT_EQ(hub::token_de(hub::calcular()), "tok");
}

// ---------------------------------------------------------------- process-wide settings

// Each test runs in a process of its own under ctest; run together in one
// process, the tests that need unset settings cannot run and say so.
bool ja_iniciado() {
  try {
    hub::config();
    return true;
  } catch (const lib::ErroFatal&) {
    return false;
  }
}
#define PRECISA_DE_PROCESSO_NOVO() \
  if (ja_iniciado()) GTEST_SKIP() << "needs a process of its own (run it through ctest)"

std::string fatal_de(const std::function<void()>& f) {
  try {
    f();
  } catch (const lib::ErroFatal& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

TEST(HubIniciar, LeituraAntesDoIniciarEFatal) {
  PRECISA_DE_PROCESSO_NOVO();
  EXPECT_THROW(hub::config(), lib::ErroFatal);
  EXPECT_EQ(fatal_de([] { hub::config(); }), "hub::iniciar antes");
  EXPECT_EQ(fatal_de([] { hub::token(); }), "hub::iniciar antes");
  EXPECT_EQ(fatal_de([] { hub::mesma_origem("http://127.0.0.1:7334"); }), "hub::iniciar antes");
}

TEST(HubIniciar, UmaVezSoEOTokenLocalSegueOArquivo) {
  PRECISA_DE_PROCESSO_NOVO();
  Cenario cenario({});
  hub::iniciar();
  EXPECT_EQ(hub::config().url, LOCAL);
  EXPECT_EQ(hub::token(), "");
  teste::escrever(cenario / "hub-data" / "token", "primeiro\n");
  EXPECT_EQ(hub::token(), "primeiro");
  teste::escrever(cenario / "hub-data" / "token", "segundo");
  EXPECT_EQ(hub::token(), "segundo");

  // A later call changes nothing, whatever the sources say now.
  teste::Variavel url("LUMERIDE_HUB_URL", "https://outro.example");
  hub::iniciar();
  EXPECT_EQ(hub::config().url, LOCAL);
  EXPECT_FALSE(hub::config().remoto);
}

TEST(HubIniciar, RemotoDaOTokenConfigurado) {
  PRECISA_DE_PROCESSO_NOVO();
  Cenario cenario({"https://h.example/", "tok"});
  hub::iniciar();
  EXPECT_EQ(hub::config().url, "https://h.example");
  EXPECT_EQ(hub::token(), "tok");
}

// ---------------------------------------------------------------- the local hub's gate

// The gate is process-wide and, once armed, stays armed: alone in its process only.
TEST(HubPortao, ArmadoNenhumTokenSaiSemOHubNoAr) {
  if (testing::GTEST_FLAG(filter) != "HubPortao.ArmadoNenhumTokenSaiSemOHubNoAr")
    GTEST_SKIP() << "needs a process of its own (run it through ctest)";
  using namespace std::chrono_literals;
  Cenario cenario({});
  const auto c = hub::calcular();
  teste::escrever(cenario / "hub-data" / "token", "tk");
  hub::ConfigHub remoto = c;
  remoto.remoto = true;
  remoto.token = "tok";

  // Not armed (a process that starts no local hub): the file as it is.
  EXPECT_EQ(hub::nova_geracao_local(), 0u);
  EXPECT_EQ(teste::erro_de(hub::liberado(c)), std::nullopt);
  EXPECT_EQ(hub::token_de(c), "tk");

  hub::armar_local();
  EXPECT_EQ(hub::token_de(c), "");
  EXPECT_EQ(teste::erro_de(hub::liberado(c)), "o hub local ainda nao esta ouvindo");
  const auto g1 = hub::nova_geracao_local();
  auto espera = std::async(std::launch::async, [&c] { return teste::erro_de(hub::liberado(c, 60s)); });
  hub::definir_local(g1, true);
  EXPECT_EQ(espera.get(), std::nullopt);  // woken as the hub comes up
  EXPECT_EQ(hub::token_de(c), "tk");

  // A newer start: what the older watcher says is ignored.
  const auto g2 = hub::nova_geracao_local();
  hub::definir_local(g1, false, "velho");
  EXPECT_FALSE(hub::local_fora());
  hub::definir_local(g2, false, "a porta esta ocupada");
  EXPECT_TRUE(hub::local_fora());
  EXPECT_EQ(teste::erro_de(hub::liberado(c, 60s)), "a porta esta ocupada");  // at once: no wait once it is out
  EXPECT_EQ(hub::token_de(c), "");
  EXPECT_EQ(hub::token_de(remoto), "tok");  // a remote hub is never gated
}

// ---------------------------------------------------------------- same origin

struct CasoOrigem {
  std::string nome;
  std::optional<std::string> hub;  // none: local mode
  std::string pagina;
  bool esperado;
};

const CasoOrigem CASOS_ORIGEM[] = {
    {"PortaPadraoEscrita", "http://h.example", "http://h.example:80/pagina", true},
    {"PortaPadraoEscritaHttps", "https://h.example", "https://H.EXAMPLE:443/x?y#z", true},
    {"OutroEsquema", "http://h.example", "https://h.example", false},
    {"WsNaMesmaPorta", "http://h.example", "ws://h.example", false},
    {"CaminhoIgnorado", "http://h.example:8080/base", "http://h.example:8080/outro/lugar", true},
    {"OutraPorta", "http://h.example:8080/base", "http://h.example/base", false},
    {"OutroHost", "https://h.example", "https://h.example.fora", false},
    {"UsuarioIgnorado", "https://h.example", "https://eu:senha@h.example/", true},
    {"LocalNaFormaCurtaDoIpv4", std::nullopt, "http://127.1:7334/x", true},
    {"LocalPorOutroNome", std::nullopt, "http://localhost:7334/", false},
    {"Ipv6NaFormaNormal", "http://[0:0::1]:9000", "http://[::1]:9000/x", true},
    {"HubNaoAnalisavel", "http://a b", "http://a b", false},
    {"PaginaNaoAnalisavel", "http://h.example", "h.example", false},
};

void PrintTo(const CasoOrigem& c, std::ostream* os) { *os << c.hub.value_or("(local)") << " ~ " << c.pagina; }

class HubMesmaOrigem : public testing::TestWithParam<CasoOrigem> {};

TEST_P(HubMesmaOrigem, Compara) {
  PRECISA_DE_PROCESSO_NOVO();
  const auto& c = GetParam();
  Cenario cenario({c.hub});
  hub::iniciar();
  EXPECT_EQ(hub::config().remoto, c.hub.has_value());
  EXPECT_EQ(hub::mesma_origem(c.pagina), c.esperado);
}

INSTANTIATE_TEST_SUITE_P(Casos, HubMesmaOrigem, testing::ValuesIn(CASOS_ORIGEM),
                         [](const testing::TestParamInfo<CasoOrigem>& i) { return i.param.nome; });

}  // namespace
