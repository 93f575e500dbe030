// The brain relay against a local recording server, and the Tailscale peers
// against a fake `tailscale` on PATH.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "ambiente.h"
#include "hub_ligacao.h"
#include "app_falsa.h"
#include "ponte.h"
#include "servidor_http.h"

using json = nlohmann::json;
using teste::Recebido;
using teste::ServidorHttp;

namespace {

// Hands corpo to brain_agir under the "corpo" argument, with a new AppFalsa for each call. The
// check on forma doesn't stop the test, so the value is returned even when it fails.
json chamar_brain(const json& corpo) {
  teste::AppFalsa app;
  const json a = {{"corpo", corpo}};
  const auto r = ponte::brain_agir(app, lib::Args(a));
  EXPECT_EQ(r.forma, lib::Resposta::Forma::resolvida);
  return r.valor;
}

// Replaces the whole apps.yml. The text is pasted under "brain:", so the caller must bring its own
// two-space indent and final newline; the tests rewrite it between calls and expect the next call
// to follow the new content.
void config_brain(const teste::PastaDados& dados, const std::string& yaml_do_brain) {
  teste::escrever(dados / "apps.yml", "cols: 6\nbrain:\n" + yaml_do_brain);
}

// Code 0 stands for no usable HTTP answer. The comparisons are on whole objects, so a success must
// also come without an "err" key.
const json NAO_CONFIGURADO = {{"code", 0}, {"data", nullptr}, {"err", "brain nao configurado"}};

TEST(Brain, EnderecoETokenDasConfiguracoes) {
  teste::PastaDados dados;
  ServidorHttp brain([](const Recebido&, int fd, const std::atomic<bool>&) {
    teste::enviar_tudo(fd, teste::resposta_http(200, R"({"acao":{"do":"done"}})"));
  });
  const std::string porta = std::to_string(brain.porta());

  struct Caso {
    std::string yaml;
    bool envia;
    // Read only when envia is true; nullopt then means that the header must be absent, not empty.
    std::optional<std::string> autorizacao;
  };
  // Blanks around the url and its trailing slashes are dropped, so the first case still reaches
  // /api/agent/act. The token is kept as written: " tok " after "Bearer " gives two spaces in the
  // header. An empty token or the number 42 sends no header, while a scheme in capitals, a url
  // without a host or one that isn't text counts as not configured.
  const std::vector<Caso> casos = {
      {"  url: \"  http://127.0.0.1:" + porta + "///  \"\n  token: tok\n", true, "Bearer tok"},
      {"  url: http://127.0.0.1:" + porta + "\n  token: \" tok \"\n", true, "Bearer  tok "},
      {"  url: http://127.0.0.1:" + porta + "\n  token: \"\"\n", true, std::nullopt},
      {"  url: http://127.0.0.1:" + porta + "\n  token: 42\n", true, std::nullopt},
      {"  url: http://127.0.0.1:" + porta + "\n", true, std::nullopt},
      {"  url: HTTP://127.0.0.1:" + porta + "\n  token: tok\n", false, {}},
      {"  url: ftp://127.0.0.1:" + porta + "\n", false, {}},
      {"  url: \"http://\"\n", false, {}},
      {"  url: \"https:///\"\n", false, {}},
      {"  url: \"   \"\n", false, {}},
      {"  url: 8080\n", false, {}},
      {"  token: tok\n", false, {}},
  };
  const json corpo = {{"objetivo", "abrir ção"}, {"passos", json::array({"a", 1})}};
  // The server's record grows over the whole loop, so this is a running total: 1 to 5 over the
  // five cases that send, then still 5 through the seven that must not.
  std::size_t pedidos = 0;
  for (const auto& c : casos) {
    config_brain(dados, c.yaml);
    const json r = chamar_brain(corpo);
    const auto recebidos = brain.recebidos();
    if (!c.envia) {
      EXPECT_EQ(r, NAO_CONFIGURADO) << c.yaml;
      EXPECT_EQ(recebidos.size(), pedidos) << "no request: " << c.yaml;
      continue;
    }
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(r, (json{{"code", 200}, {"data", {{"acao", {{"do", "done"}}}}}})) << c.yaml;
    // Fatal on a mismatch, because back() below needs at least one recorded request.
    ASSERT_EQ(recebidos.size(), ++pedidos) << c.yaml;
    const Recebido& p = recebidos.back();
    EXPECT_EQ(p.metodo, "POST");
    EXPECT_EQ(p.alvo, "/api/agent/act") << c.yaml;
    // Compared after parsing, so key order and the escaping of the non-ASCII text don't matter.
    EXPECT_EQ(json::parse(p.corpo), corpo);
    EXPECT_EQ(p.cabecalho("content-type"), "application/json");
    EXPECT_EQ(p.cabecalho("authorization"), c.autorizacao) << c.yaml;
    EXPECT_FALSE(p.cabecalho("x-lumeride-token"));
  }
  // No brain section at all.
  teste::escrever(dados / "apps.yml", "cols: 6\n");
  EXPECT_EQ(chamar_brain(json::object()), NAO_CONFIGURADO);
}

TEST(Brain, RespostasDoBrain) {
  teste::PastaDados dados;
  // Each request scripts its own reply: the status, as text, and the body travel inside the JSON
  // that the relay forwards. A body without these keys would make at() throw, so the empty object
  // at the end of the test goes to a dead port instead.
  ServidorHttp brain([](const Recebido& r, int fd, const std::atomic<bool>&) {
    const int status = std::stoi(json::parse(r.corpo).at("status").get<std::string>());
    std::string corpo = json::parse(r.corpo).at("corpo").get<std::string>();
    // Bodies too big to send as a request: made here.
    if (corpo == "@fundo") corpo = std::string(100000, '[') + std::string(100000, ']');
    // The deepest nesting still accepted; with @fundo it brackets the limit named in the error
    // text.
    if (corpo == "@128") corpo = std::string(128, '[') + std::string(128, ']');
    // The two quotes put the body two bytes over the limit, though it is valid JSON.
    if (corpo == "@grande") corpo = "\"" + std::string(hub::LIMITE_CORPO_PEDIDO, 'x') + "\"";
    teste::enviar_tudo(fd, teste::resposta_http(status, corpo));
  });
  config_brain(dados, "  url: " + brain.url() + "\n  token: tok\n");
  struct Caso {
    std::string status, corpo;
    json resposta;
  };
  // A body that isn't JSON, or is empty, keeps its HTTP status and gives null data, the same as a
  // literal null. An error status such as 500 still passes its data on.
  const std::vector<Caso> casos = {
      {"500", R"({"erro":"falhou"})", {{"code", 500}, {"data", {{"erro", "falhou"}}}}},
      {"200", "<html>oi</html>", {{"code", 200}, {"data", nullptr}}},
      {"200", "", {{"code", 200}, {"data", nullptr}}},
      {"201", "[1, 2]", {{"code", 201}, {"data", {1, 2}}}},
      {"404", "null", {{"code", 404}, {"data", nullptr}}},
      // A reply that would take the panel down is refused, whole.
      {"200", "@fundo", {{"code", 0}, {"data", nullptr}, {"err", "resposta do brain aninhada em mais de 128 niveis"}}},
      {"200", "@128", {{"code", 200}, {"data", json::parse(std::string(128, '[') + std::string(128, ']'))}}},
      {"200", "@grande", {{"code", 0}, {"data", nullptr}, {"err", "resposta do brain acima de 10485760 bytes"}}},
  };
  for (const auto& c : casos)
    EXPECT_EQ(chamar_brain({{"status", c.status}, {"corpo", c.corpo}}), c.resposta) << c.status << " " << c.corpo;

  // Nobody listening: code 0 with the client's error text.
  config_brain(dados, "  url: http://127.0.0.1:" + std::to_string(teste::porta_morta()) + "\n");
  const json r = chamar_brain(json::object());
  EXPECT_EQ(r.at("code"), 0);
  EXPECT_EQ(r.at("data"), nullptr);
  // Only the presence of a text is checked, since its wording belongs to the HTTP client.
  EXPECT_FALSE(r.at("err").get<std::string>().empty());
}

TEST(Brain, OTokenNaoSegueUmRedirecionamentoParaOutraOrigem) {
  teste::PastaDados dados;
  // Same host but another port, which is enough to make it another origin.
  ServidorHttp outro([](const Recebido&, int fd, const std::atomic<bool>&) {
    teste::enviar_tudo(fd, teste::resposta_http(200, R"({"de":"outro"})"));
  });
  // Two hops: /api/agent/act leads to /desvio on this server, and that leads to /la on the other.
  // Status 307 keeps the method, hence the POST expected at the end.
  ServidorHttp brain([&](const Recebido& r, int fd, const std::atomic<bool>&) {
    // Same origin first, then away.
    const std::string destino = r.alvo == "/api/agent/act" ? "/desvio" : outro.url("/la");
    teste::enviar_tudo(fd, teste::resposta_http(307, "", "Location: " + destino + "\r\n"));
  });
  config_brain(dados, "  url: " + brain.url() + "\n  token: segredo-do-brain\n");
  EXPECT_EQ(chamar_brain({{"x", 1}}), (json{{"code", 200}, {"data", {{"de", "outro"}}}}));
  const auto no_brain = brain.recebidos();
  ASSERT_EQ(no_brain.size(), 2u);
  // The second request is the one to /desvio: within the same origin the token must stay.
  EXPECT_EQ(no_brain[1].cabecalho("authorization"), "Bearer segredo-do-brain");
  const auto fora = outro.recebidos();
  ASSERT_EQ(fora.size(), 1u);
  EXPECT_EQ(fora[0].metodo, "POST");
  EXPECT_FALSE(fora[0].cabecalho("authorization"));
  // Nothing of it reaches the event log.
  const auto log = dados / "lumeride.log";
  // A log that doesn't exist counts as empty text.
  EXPECT_EQ((std::filesystem::exists(log) ? teste::ler(log) : "").find("segredo-do-brain"), std::string::npos);
}

// A fake tailscale: records its arguments, prints a file, exits with a code.
class Tailscale : public testing::Test {
 protected:
  void SetUp() override {
    const auto script = pasta / "bin" / "tailscale";
    std::filesystem::create_directories(pasta / "bin");
    // Arguments go one per line to the file in TS_ARGS. The line on stderr must not end up in the
    // JSON that is parsed.
    teste::escrever(script,
                    "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$TS_ARGS\"\n"
                    "cat \"$TS_SAIDA\"\necho aviso >&2\nexit \"${TS_CODIGO:-0}\"\n");
    ::chmod(script.c_str(), 0755);
  }

  json peers(const std::string& saida, const char* codigo = "0") {
    teste::escrever(pasta / "saida", saida);
    teste::Variavel c("TS_CODIGO", codigo);
    teste::AppFalsa app;
    const auto r = ponte::tailscale_peers(app, lib::Args(json::object()));
    EXPECT_EQ(r.forma, lib::Resposta::Forma::resolvida);
    return r.valor;
  }

  // Declared before the variables because their initial values use its path; members are built in
  // this order and destroyed in reverse.
  teste::PastaTemporaria pasta;
  // Put in front, so the fake wins over an installed tailscale while the script still finds cat.
  teste::Variavel path{"PATH", (pasta / "bin").string() + ":" + std::getenv("PATH")};
  teste::Variavel args{"TS_ARGS", (pasta / "args").string()};
  teste::Variavel saida{"TS_SAIDA", (pasta / "saida").string()};
};

TEST_F(Tailscale, UmObjetoPorPeerComNome) {
  // Eight peers, five results: g has no HostName, h has a number there and i is no object, so they
  // are left out, while the empty name of j is kept. The result follows the keys, which json
  // sorts, so f comes after c. All final dots go ("b.." gives "b"), the first address is taken,
  // Online counts only as a true boolean, and OS passes through whatever its type.
  const json status = {
      {"Self", {{"HostName", "eu"}}},
      {"Peer",
       {{"n:f", {{"HostName", "f"}, {"TailscaleIPs", {"100.1.1.1", "fd7a::1"}}, {"Online", true}, {"OS", "linux"}}},
        {"n:a", {{"HostName", "a"}, {"DNSName", "a.tail.net."}, {"TailscaleIPs", {"100.0.0.1"}}, {"Online", false}}},
        {"n:b", {{"HostName", "b"}, {"DNSName", "b.."}, {"OS", 7}}},
        {"n:c", {{"HostName", "c"}, {"Online", "yes"}, {"TailscaleIPs", json::array()}}},
        {"n:g", {{"DNSName", "g."}}},
        {"n:h", {{"HostName", 5}}},
        {"n:i", "nao e objeto"},
        {"n:j", {{"HostName", ""}, {"DNSName", 3}, {"TailscaleIPs", "100.2.2.2"}}}}}};
  const json esperado = json::parse(R"([
    {"dns":"a.tail.net","host":"a","ip":"100.0.0.1","online":false,"os":null},
    {"dns":"b","host":"b","ip":null,"online":false,"os":7},
    {"dns":"","host":"c","ip":null,"online":false,"os":null},
    {"dns":"","host":"f","ip":"100.1.1.1","online":true,"os":"linux"},
    {"dns":"","host":"","ip":null,"online":false,"os":null}])");
  EXPECT_EQ(peers(status.dump()), esperado);
  EXPECT_EQ(teste::ler(pasta / "args"), "status\n--json\n");
  // A tool that fails but prints valid JSON: the JSON is used.
  EXPECT_EQ(peers(status.dump(), "3"), esperado);
}

TEST_F(Tailscale, QualquerFalhaDaUmaListaVazia) {
  for (const char* saida : {R"({"Peer":null})", R"({"Self":{}})", R"({"Peer":[{"HostName":"a"}]})",
                            R"([{"Peer":{}}])", "nao e json", "", R"({"Peer":{}})"})
    EXPECT_EQ(peers(saida), json::array()) << saida;

  // Replaces PATH whole with a folder that is never created, so no tailscale can be found, fake or
  // installed.
  teste::Variavel sem(std::string("PATH"), (pasta / "vazia").string());
  teste::AppFalsa app;
  EXPECT_EQ(ponte::tailscale_peers(app, lib::Args(json::object())).valor, json::array());
}

}  // namespace
