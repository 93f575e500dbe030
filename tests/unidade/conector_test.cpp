// The storage connector without a usable credential store: the store's
// failure keeps the token in conector.json. The same round trip through a real
// Secret Service runs in tests/cofre.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sstream>
#include <thread>

#include "ambiente.h"
#include "app_falsa.h"
#include "conector.h"
#include "dados.h"
#include "despacho.h"
#include "cofre.h"
#include "resultado_teste.h"
#include "servidor_http.h"
#include "texto.h"

using json = nlohmann::json;
using teste::Recebido;
using teste::ServidorHttp;

namespace {

// No session bus that answers: every store call fails at once.
struct SemCofre {
  teste::Variavel bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumeride-teste-bus"};
  teste::Variavel display{"DISPLAY", std::nullopt};  // no bus started on the side either
};

hub::ConfigHub remoto(const std::string& url, const std::string& token = "tok-hub") {
  hub::ConfigHub c;
  c.url = url;
  c.token = token;
  c.remoto = true;
  return c;
}

TEST(Cofre, SemServicoFalhaClaramente) {
  SemCofre sem;
  const auto l = plataforma::cofre::ler("conector-token");
  EXPECT_EQ(l.estado, plataforma::cofre::Leitura::Estado::falha);
  EXPECT_FALSE(l.erro.empty());
  EXPECT_FALSE(plataforma::cofre::gravar("conector-token", "x"));
  EXPECT_FALSE(plataforma::cofre::apagar("conector-token"));
}

// The name is lower-cased, each run of characters it cannot use becomes one dash, and the result
// is cut at 40. A made dash is not added after a dash, but a typed one is kept: in "- a.b_c -" the
// first space adds nothing after the typed dash, while the last space makes one and the typed dash
// follows it, giving "-a.b-c--". An empty host gets the name "armazenamento"; three spaces give
// "-".
TEST(Conector, NomeDoAparelho) {
  struct Caso {
    std::string host, nome;
  };
  const Caso casos[] = {
      {"Sala Estar", "sala-estar"},
      {"Sala  Estar", "sala-estar"},
      {"a--b", "a--b"},
      {"a -b", "a--b"},  // an input dash is kept even after a made one
      {"- a.b_c -", "-a.b-c--"},
      {"", "armazenamento"},
      {"   ", "-"},
      {"Ação", "a-o"},
      {"\u212Aelvin", "kelvin"},  // lower-cases to an ASCII letter
      {"\u0130stanbul", "i-stanbul"},
      {std::string(50, 'A'), std::string(40, 'a')},
      {std::string(39, 'a') + "ção", std::string(39, 'a') + "-"},
  };
  for (const auto& c : casos) EXPECT_EQ(conector::nome_aparelho(c.host), c.nome) << c.host;
}

// Sources in order: COMPUTERNAME, HOSTNAME, then /etc/hostname, with white space trimmed.
TEST(Conector, NomeDoComputador) {
  teste::Variavel a("COMPUTERNAME", " Estudio \n"), b("HOSTNAME", "h-1");
  EXPECT_EQ(conector::nome_computador(), "Estudio");
  {
    // Set but empty still counts as an answer, so HOSTNAME is not consulted.
    teste::Variavel vazio("COMPUTERNAME", "");
    EXPECT_EQ(conector::nome_computador(), "");
  }
  teste::Variavel sem("COMPUTERNAME", std::nullopt);
  EXPECT_EQ(conector::nome_computador(), "h-1");
  teste::Variavel sem_h("HOSTNAME", std::nullopt);
  EXPECT_EQ(conector::nome_computador(), texto::aparar(dados::ler_texto("/etc/hostname").value_or("")));
}

// A missing, broken or non-object file reads as switched off with no fields. Values of the wrong
// type and empty strings count as absent: 1 is not true, and "" gives no id and no token.
TEST(Conector, LerRegistro) {
  SemCofre sem;
  teste::PastaDados pasta;
  struct Caso {
    std::string arquivo;
    bool ativo;
    std::optional<std::string> id, hub, token;
  };
  const Caso casos[] = {
      {"", false, {}, {}, {}},
      {"{", false, {}, {}, {}},
      {"[true]", false, {}, {}, {}},
      {R"({"ativo":true,"id":"pc","hub":"https://h","token":"t"})", true, "pc", "https://h", "t"},
      {R"({"ativo":1,"id":"","hub":5,"token":""})", false, {}, {}, {}},
      // The file's token wins over the store's; a store that fails gives none.
      {R"({"ativo":true,"tokenNoCofre":true,"token":"do-arquivo"})", true, {}, {}, "do-arquivo"},
      {R"({"ativo":true,"tokenNoCofre":true})", true, {}, {}, {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.arquivo);
    // The case without contents stands for no file at all, so one left by an earlier case has to
    // go.
    if (c.arquivo.empty()) std::filesystem::remove(pasta / "conector.json");
    else teste::escrever(pasta / "conector.json", c.arquivo);
    const auto r = conector::ler();
    EXPECT_EQ(r.ativo, c.ativo);
    EXPECT_EQ(r.id, c.id);
    EXPECT_EQ(r.hub, c.hub);
    EXPECT_EQ(r.token, c.token);
  }
}

TEST(Conector, CofreRecusaTokenFicaNoArquivo) {
  SemCofre sem;
  teste::PastaDados pasta;
  ASSERT_EQ(teste::erro_de(conector::salvar({true, "pc", "https://h", "segredo"})), std::nullopt);
  const std::string bytes = teste::ler(pasta / "conector.json");
  json j = json::parse(bytes);
  EXPECT_EQ(bytes, texto::json_compacto(j));
  EXPECT_TRUE(j["em"].is_number_integer());
  j.erase("em");
  EXPECT_EQ(j, (json{{"ativo", true}, {"hub", "https://h"}, {"id", "pc"}, {"token", "segredo"}}));
  struct stat st{};
  ASSERT_EQ(::stat((pasta / "conector.json").c_str(), &st), 0);
  // The token lies here in plain text, so only the owner may read or write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const auto lido = conector::ler();
  EXPECT_EQ(lido.token, "segredo");
  EXPECT_TRUE(conector::em_vigor(lido, remoto("https://h")));
  // The hub is compared as plain text: one slash more and the record belongs to another hub.
  EXPECT_FALSE(conector::em_vigor(lido, remoto("https://h/")));

  // No token: neither member.
  ASSERT_EQ(teste::erro_de(conector::salvar({false, std::nullopt, std::nullopt, std::nullopt})), std::nullopt);
  j = json::parse(teste::ler(pasta / "conector.json"));
  j.erase("em");
  EXPECT_EQ(j, (json{{"ativo", false}, {"hub", nullptr}, {"id", nullptr}}));
}

TEST(Conector, Info) {
  SemCofre sem;
  teste::PastaDados pasta;
  hub::ConfigHub local;
  local.url = "http://127.0.0.1:7334";
  EXPECT_EQ(conector::info(local), (json{{"ativo", false}, {"id", nullptr}, {"remoto", false}}));
  // In force is judged on the record and the URL alone, not on the mode.
  teste::escrever(pasta / "conector.json", R"({"ativo":true,"id":"pc","hub":"http://127.0.0.1:7334","token":"t"})");
  EXPECT_EQ(conector::info(local), (json{{"ativo", true}, {"id", "pc"}, {"remoto", false}}));
  // A record made for another hub keeps its id in the answer but is not active.
  EXPECT_EQ(conector::info(remoto("https://outro")), (json{{"ativo", false}, {"id", "pc"}, {"remoto", true}}));
}

// A hub for switching on: /pair-code and /pair answer what each test says.
struct HubDoConector {
  // Read again for each request, so a test can change these two after the server has started, as
  // long as it does so before the call.
  std::string codigo = teste::resposta_http(200, R"({"code":"K-1"})");
  // The id in the answer is not used: the connector keeps the name it sent itself.
  std::string par = teste::resposta_http(200, R"({"token":"tok-aparelho","id":"ignorado"})");
  ServidorHttp servidor{[this](const Recebido& r, int fd, const std::atomic<bool>&) {
    teste::enviar_tudo(fd, r.alvo == "/pair-code" ? codigo : par);
  }};
};

// A whole environment for switching on: no credential store, a data folder, a home folder for the
// pilot files and the computer name that becomes "meu-pc". casa must come before home, which takes
// its path.
struct Cenario {
  SemCofre sem;
  teste::PastaDados pasta;
  teste::PastaTemporaria casa;
  teste::Variavel home{"HOME", casa.caminho().string()};
  teste::Variavel nome{"COMPUTERNAME", "Meu PC"};
};

// Follows one switch-on from end to end: a code from the hub, the pairing with that code, then the
// record, the log line and the pilot folder on disk. The same hub and files are then used to check
// that a repeat asks nothing and that switching off keeps token and id.
TEST(ConectorAtivar, LigarRegistraGravaPilotaERegistra) {
  Cenario cen;
  HubDoConector hub;
  const auto config = remoto(hub.servidor.url());
  const auto r = conector::ativar(config, true);
  ASSERT_TRUE(r) << r.erro();
  EXPECT_EQ(*r, "este PC vira armazenamento do hub como \"meu-pc\", reiniciando");

  const auto pedidos = hub.servidor.recebidos();
  ASSERT_EQ(pedidos.size(), 2u);
  EXPECT_EQ(pedidos[0].metodo, "POST");
  EXPECT_EQ(pedidos[0].alvo, "/pair-code");
  EXPECT_EQ(pedidos[0].corpo, "{}");
  EXPECT_EQ(pedidos[0].cabecalho("x-lumeride-token"), "tok-hub");
  EXPECT_EQ(pedidos[1].metodo, "POST");
  EXPECT_EQ(pedidos[1].alvo, "/pair");
  EXPECT_EQ(pedidos[1].corpo, R"({"c":"K-1","nome":"meu-pc","tipo":"worker"})");
  EXPECT_EQ(pedidos[1].cabecalho("content-type"), "application/json");
  // Only the first request carries the hub's token; the pairing rests on the code.
  EXPECT_FALSE(pedidos[1].cabecalho("x-lumeride-token"));

  const auto lido = conector::ler();
  EXPECT_TRUE(lido.ativo);
  EXPECT_EQ(lido.id, "meu-pc");
  EXPECT_EQ(lido.hub, config.url);
  EXPECT_EQ(lido.token, "tok-aparelho");

  const auto log = teste::registros(cen.pasta.caminho());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["ev"], "conector-ativado");
  EXPECT_EQ(log[0]["hub"], config.url);
  EXPECT_EQ(log[0]["id"], "meu-pc");
  // Both tokens, tok-hub and tok-aparelho, start with this, so one search covers the two.
  EXPECT_EQ(teste::ler(cen.pasta / "lumeride.log").find("tok-"), std::string::npos);

  const auto casa = cen.casa.caminho();
  EXPECT_EQ(teste::ler(casa / "lumeride-teste" / "piloto" / "LEIA.txt"),
            "Pasta descartavel do piloto do Lumeride (permissoes). Pode apagar.\n");
  // Byte for byte: two-space indent, sorted keys and no newline at the end, with the full path of
  // the pilot's parent folder inside.
  EXPECT_EQ(teste::ler(casa / ".lumeride" / "armazenamento.json"),
            "{\n  \"escrita\": [\n    \"pasta:teste-lumeride\"\n  ],\n  \"pastas\": {\n    \"teste-lumeride\": \"" +
                (casa / "lumeride-teste").string() + "\"\n  }\n}");

  // Again for the same hub: nothing asked of the hub.
  EXPECT_EQ(teste::erro_de(conector::ativar(config, true)), std::nullopt);
  EXPECT_EQ(hub.servidor.recebidos().size(), 2u);

  // Off keeps the registration.
  const auto off = conector::ativar(config, false);
  ASSERT_TRUE(off) << off.erro();
  EXPECT_EQ(*off, "armazenamento desligado, reiniciando (revogue o aparelho em Parear dispositivo se não for usar mais)");
  const auto depois = conector::ler();
  EXPECT_FALSE(depois.ativo);
  EXPECT_EQ(depois.token, "tok-aparelho");
  EXPECT_EQ(depois.id, "meu-pc");
}

// Switching off needs neither a record nor an answering hub; it writes a record that says off,
// with null for what is unknown.
TEST(ConectorAtivar, DesligarSemArquivo) {
  Cenario cen;
  EXPECT_EQ(teste::erro_de(conector::ativar(remoto("https://h.example"), false)), std::nullopt);
  json j = json::parse(teste::ler(cen.pasta / "conector.json"));
  j.erase("em");
  EXPECT_EQ(j, (json{{"ativo", false}, {"hub", nullptr}, {"id", nullptr}}));
}

// A failed code request names the hub's err or, without one, the status, so a numeric code with
// status 200 ends in "200". An empty code is still a code, so RegistroComErr gets as far as /pair.
// There the err stands alone, and without err or token the text is "hub recusou".
TEST(ConectorAtivar, Falhas) {
  struct Caso {
    std::string nome;
    std::string codigo, par;  // whole HTTP answers
    std::string msg;
  };
  const Caso casos[] = {
      {"CodigoNaoJson404", teste::resposta_http(404, "nao ha"), "", "o hub não deu código: 404"},
      {"CodigoComErrNoData", teste::resposta_http(403, R"({"err":"sem permissao"})"), "", "o hub não deu código: sem permissao"},
      {"CodigoNumero", teste::resposta_http(200, R"({"code":5})"), "", "o hub não deu código: 200"},
      {"RegistroComErr", teste::resposta_http(200, R"({"code":""})"), teste::resposta_http(400, R"({"err":"codigo usado"})"),
       "codigo usado"},
      {"RegistroSemToken", teste::resposta_http(200, R"({"code":"k"})"), teste::resposta_http(200, "ok"), "hub recusou"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Cenario cen;
    HubDoConector hub;
    hub.codigo = c.codigo;
    hub.par = c.par;
    EXPECT_EQ(teste::erro_de(conector::ativar(remoto(hub.servidor.url()), true)), c.msg);
    // Record and pilot files come after both answers, so a refusal at either step leaves neither
    // behind.
    EXPECT_FALSE(std::filesystem::exists(cen.pasta / "conector.json"));
    EXPECT_FALSE(std::filesystem::exists(cen.casa / ".lumeride"));
  }

  Cenario cen;
  // Local mode, or no hub token.
  hub::ConfigHub local;
  local.url = "http://127.0.0.1:1";
  local.pasta = cen.pasta / "hub-data";
  for (const auto& config : {local, remoto("https://h", "")}) {
    for (bool ativo : {true, false}) {
      EXPECT_EQ(teste::erro_de(conector::ativar(config, ativo)), "conecte este painel a um hub primeiro");
    }
  }
  // The hub cannot be reached: the transport's text after the colon.
  const auto morto = conector::ativar(remoto("http://127.0.0.1:" + std::to_string(teste::porta_morta())), true);
  ASSERT_FALSE(morto);
  EXPECT_TRUE(morto.erro().starts_with("o hub não deu código: ")) << morto.erro();
  EXPECT_GT(morto.erro().size(), std::string("o hub não deu código: ").size());
}

// What decides is a token member that is a string: here the status is 500 and the token empty, and
// the device is still registered.
TEST(ConectorAtivar, RegistroComStatusDeErroMasTokenVale) {
  Cenario cen;
  HubDoConector hub;
  hub.par = teste::resposta_http(500, R"({"token":""})");
  EXPECT_EQ(teste::erro_de(conector::ativar(remoto(hub.servidor.url()), true)), std::nullopt);
  const auto lido = conector::ler();
  EXPECT_TRUE(lido.ativo);
  EXPECT_EQ(lido.id, "meu-pc");
  EXPECT_EQ(lido.hub, hub.servidor.url());
}

// armazenamento.json is the mark that the pilot has been set up. While it exists nothing is
// touched; it is written after the folder, so a failed try leaves no mark and the next call starts
// again.
TEST(ConectorPiloto, SoNaPrimeiraVezEFalhaVaiAoLog) {
  Cenario cen;
  const auto casa = cen.casa.caminho();
  teste::escrever(casa / ".lumeride" / "armazenamento.json", "meu");
  conector::piloto();
  EXPECT_FALSE(std::filesystem::exists(casa / "lumeride-teste"));
  EXPECT_EQ(teste::ler(casa / ".lumeride" / "armazenamento.json"), "meu");

  // A file where the pilot folder should be: the failure is logged, nothing else.
  std::filesystem::remove_all(casa / ".lumeride");
  teste::escrever(casa / "lumeride-teste", "arquivo");
  conector::piloto();
  const auto log = teste::registros(cen.pasta.caminho());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["ev"], "conector-piloto-falhou");
  EXPECT_FALSE(log[0]["err"].get<std::string>().empty());
  EXPECT_FALSE(std::filesystem::exists(casa / ".lumeride"));

  // An existing LEIA.txt is left as it is.
  std::filesystem::remove(casa / "lumeride-teste");
  teste::escrever(casa / "lumeride-teste" / "piloto" / "LEIA.txt", "do usuario");
  conector::piloto();
  EXPECT_EQ(teste::ler(casa / "lumeride-teste" / "piloto" / "LEIA.txt"), "do usuario");
  EXPECT_TRUE(std::filesystem::exists(casa / ".lumeride" / "armazenamento.json"));
}

}  // namespace

// ---------------------------------------------------------------- the commands

namespace {

// hub::config throws until hub::iniciar has run. That state lasts for the whole process, so a test
// that needs a fresh start has to ask first and skip itself.
bool hub_ja_iniciado() {
  try {
    hub::config();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Sends a command through the dispatcher and waits for its answer. p lives on this stack frame and
// is filled by reference, so the get must come before the return; a rejection becomes the text
// "rejeitada".
json chamar(lib::App& app, const std::string& nome, const json& args) {
  std::promise<json> p;
  auto f = p.get_future();
  lib::despachar(app, nome, args, lib::Responder([&p](bool ok, const json& v) { p.set_value(ok ? v : json("rejeitada")); }));
  return f.get();
}

TEST(ConectorComandos, RespostasEReinicio) {
  if (hub_ja_iniciado()) GTEST_SKIP() << "needs a process of its own (run it through ctest)";
  Cenario cen;
  // Set before iniciar, which takes the hub from them.
  teste::Variavel url("LUMERIDE_HUB_URL", "https://h.example"), token("LUMERIDE_HUB_TOKEN", "t");
  hub::iniciar();
  teste::AppFalsa app;

  EXPECT_EQ(chamar(app, "conector_info", json::object()), (json{{"ativo", false}, {"id", nullptr}, {"remoto", true}}));
  // Without its argument the command is rejected; a refusal by the connector itself, as in the
  // next test, resolves with ok false.
  EXPECT_EQ(chamar(app, "conector_ativar", json::object()), "rejeitada");
  const json r = chamar(app, "conector_ativar", {{"ativo", false}});
  EXPECT_EQ(r["ok"], true);
  EXPECT_TRUE(r["msg"].get<std::string>().starts_with("armazenamento desligado"));
  // The answer comes first and the restart later, so the count has to be waited for.
  EXPECT_TRUE(teste::esperar_que([&] { return app.reinicios > 0; })) << "no restart after the switch";
  EXPECT_EQ(app.reinicios, 1);
}

TEST(ConectorComandos, FalhaNaoReinicia) {
  if (hub_ja_iniciado()) GTEST_SKIP() << "needs a process of its own (run it through ctest)";
  Cenario cen;
  teste::escrever(cen.pasta / "apps.yml", "cols: 6\n");  // no hub named anywhere: local mode
  teste::Variavel url("LUMERIDE_HUB_URL", std::nullopt);
  hub::iniciar();
  teste::AppFalsa app;
  EXPECT_EQ(chamar(app, "conector_ativar", {{"ativo", true}}),
            (json{{"msg", "conecte este painel a um hub primeiro"}, {"ok", false}}));
  // A restart would follow 800 ms after the answer: none comes in that time and more.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(app.reinicios, 0);
}

}  // namespace
