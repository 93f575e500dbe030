// Pairing with a hub from a link: what is posted, hub.json, the log record,
// every failure text, and the restart that follows success only.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <future>
#include <sstream>
#include <thread>

#include "ambiente.h"
#include "app_falsa.h"
#include "dados.h"
#include "despacho.h"
#include "hub_ligacao.h"
#include "resultado_teste.h"
#include "servidor_http.h"
#include "texto.h"

using namespace std::chrono_literals;
using json = nlohmann::json;
using teste::Recebido;
using teste::ServidorHttp;

namespace {

TEST(HubLink, OrigemECodigo) {
  // As in the program, whose toolkit sets a UTF-8 locale at start.
  std::setlocale(LC_ALL, "C.UTF-8");
  struct Caso {
    std::string link;
    // Empty means the link is accepted. For a refused link only this text is compared, not the two
    // fields below.
    std::optional<std::string> erro;
    std::string origem, codigo;
  };
  // The origin is normalised: lower-case host, default port dropped, short IP forms expanded,
  // international names in their ASCII form. The first c wins, its name may itself be
  // percent-encoded (%63), + is a space, and a broken escape such as %zz stays as written. An
  // empty code is accepted but a missing one is not. The code is looked for before the scheme is
  // judged, so ftp without a code gives the message about the code.
  const Caso casos[] = {
      {"  https://Hub.Example:8443/parear/x?c=AB12#frag \n", {}, "https://hub.example:8443", "AB12"},
      {"https://hub.example:443/?c=1", {}, "https://hub.example", "1"},
      {"http://hub.example:80?c=1", {}, "http://hub.example", "1"},
      {"http://127.1:7334/p?c=1", {}, "http://127.0.0.1:7334", "1"},
      {"http://[0:0::1]:9000/?c=1", {}, "http://[::1]:9000", "1"},
      {"https://bücher.example/?c=1", {}, "https://xn--bcher-kva.example", "1"},
      {"https://h.example/?c=", {}, "https://h.example", ""},
      {"https://h.example/?c", {}, "https://h.example", ""},
      {"https://h.example/?x=1&&c=a&c=b", {}, "https://h.example", "a"},
      {"https://h.example/?c=a+b", {}, "https://h.example", "a b"},
      {"https://h.example/?c=a%20b", {}, "https://h.example", "a b"},
      {"https://h.example/?%63=dec%C3%A7%zz", {}, "https://h.example", "decç%zz"},
      {"https://h.example/?C=1", "link sem codigo (?c=)", "", ""},
      {"https://h.example/", "link sem codigo (?c=)", "", ""},
      {"hub.example/?c=1", "link invalido", "", ""},
      {"", "link invalido", "", ""},
      {"ftp://h.example/?c=1", "link precisa ser http(s)", "", ""},
      {"ftp://h.example/", "link sem codigo (?c=)", "", ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.link);
    const auto l = hub::ler_link(c.link);
    EXPECT_EQ(teste::erro_de(l), c.erro);
    // The second condition avoids reading a result that is not there, since the failed check above
    // does not stop the test.
    if (!c.erro && l) {
      EXPECT_EQ(l->origem, c.origem);
      EXPECT_EQ(l->codigo, c.codigo);
    }
  }
}

// A hub whose /pair answer each test chooses.
struct HubDePareamento {
  // Sends the same bytes to any request, whatever its path, so tests must look at recebidos to
  // know what was asked. The answer is moved into the handler, which keeps it for the life of the
  // server.
  explicit HubDePareamento(std::string resposta)
      : servidor([r = std::move(resposta)](const Recebido&, int fd, const std::atomic<bool>&) {
          teste::enviar_tudo(fd, r);
        }) {}
  // The path is there to be discarded: the pairing request goes to /pair at the link's origin.
  std::string link(const std::string& consulta) const { return servidor.url("/parear?" + consulta); }
  ServidorHttp servidor;
};

// Parses each line as a JSON document of its own; a line that is not valid JSON throws and fails
// the test.
std::vector<json> registros(const std::filesystem::path& pasta) {
  std::vector<json> r;
  std::istringstream linhas(teste::ler(pasta / "lumeride.log"));
  for (std::string l; std::getline(linhas, l);) r.push_back(json::parse(l));
  return r;
}

TEST(HubParear, SucessoGravaHubJsonERegistra) {
  teste::PastaDados pasta;
  // The spaces at the ends and in the middle must reach the hub unchanged, unlike those around the
  // link, which are trimmed.
  teste::Variavel nome("COMPUTERNAME", " Sala  PC ");
  HubDePareamento hub(teste::resposta_http(200, R"({"token":"tok-novo","id":"pc-7","extra":1})"));

  // The x parameter is passed over and AB+12 decodes to "AB 12", the form expected in the body
  // below.
  const json r = hub::parear("  " + hub.link("x=1&c=AB+12") + "\t");
  EXPECT_EQ(r, (json{{"msg", "conectado como pc-7, reiniciando"}, {"ok", true}}));

  const auto pedido = hub.servidor.recebidos().at(0);
  EXPECT_EQ(pedido.metodo, "POST");
  EXPECT_EQ(pedido.alvo, "/pair");
  EXPECT_EQ(pedido.cabecalho("content-type"), "application/json");
  // The pairing request carries no token header, not even an empty one.
  EXPECT_FALSE(pedido.cabecalho("x-lumeride-token"));
  // Compared as text, so the spacing and the order of the keys count too.
  EXPECT_EQ(pedido.corpo, R"({"c":"AB 12","nome":" Sala  PC ","tipo":"painel-linux"})");

  const std::string bytes = teste::ler(pasta / "hub.json");
  const json par = json::parse(bytes);
  EXPECT_EQ(bytes, texto::json_compacto(par));  // compact, sorted, no line break
  // Only the origin is stored, without the path or the query of the link.
  EXPECT_EQ(par["url"], hub.servidor.url());
  EXPECT_EQ(par["token"], "tok-novo");
  EXPECT_EQ(par["id"], "pc-7");
  const auto agora = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
  // Milliseconds since the epoch; a minute of difference is accepted between the write and this
  // check.
  EXPECT_NEAR(par["em"].get<double>(), static_cast<double>(agora), 60'000);
  struct stat st{};
  ASSERT_EQ(::stat((pasta / "hub.json").c_str(), &st), 0);
  // The mask leaves only the permission bits. The file holds the token, so nobody but its owner
  // may read it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const auto log = registros(pasta.caminho());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["ev"], "hub-pareado");
  EXPECT_EQ(log[0]["url"], hub.servidor.url());
  EXPECT_EQ(log[0]["id"], "pc-7");
  EXPECT_EQ(teste::ler(pasta / "lumeride.log").find("tok-novo"), std::string::npos);  // no token in the log

  // The next start takes the pairing.
  teste::Variavel sem_url("LUMERIDE_HUB_URL", std::nullopt), sem_token("LUMERIDE_HUB_TOKEN", std::nullopt);
  // With both variables unset, the address and token can only come from the hub.json just written.
  const auto config = hub::calcular();
  EXPECT_TRUE(config.remoto);
  EXPECT_EQ(config.url, hub.servidor.url());
  EXPECT_EQ(config.token, "tok-novo");
  EXPECT_EQ(config.id, "pc-7");
}

TEST(HubParear, RespostasDoHub) {
  struct Caso {
    std::string nome;
    std::string resposta;  // whole HTTP answer
    json esperado;
    std::optional<json> id_gravado;  // none: no hub.json
  };
  // A token that is text means success, even when empty or sent with status 500. Otherwise the
  // hub's err is shown as it came, even empty, and "hub recusou" stands in when the body gives
  // none. An id that is not text shows as ? but is saved unchanged, so 42 stays a number.
  // json(nullptr) expects a saved null, while {} expects no file. The cut answer promises 90 bytes
  // and sends 13, so its token does not count.
  const Caso casos[] = {
      {"IdNumerico", teste::resposta_http(200, R"({"token":"t","id":42})"),
       {{"msg", "conectado como ?, reiniciando"}, {"ok", true}}, json(42)},
      {"SemId", teste::resposta_http(200, R"({"token":""})"), {{"msg", "conectado como ?, reiniciando"}, {"ok", true}},
       json(nullptr)},
      {"TokenComStatusDeErro", teste::resposta_http(500, R"({"token":"t","id":"x"})"),
       {{"msg", "conectado como x, reiniciando"}, {"ok", true}}, json("x")},
      {"RecusaComErr", teste::resposta_http(403, R"({"err":"codigo expirou"})"), {{"msg", "codigo expirou"}, {"ok", false}}, {}},
      {"TokenNaoTexto", teste::resposta_http(200, R"({"token":5,"err":""})"), {{"msg", ""}, {"ok", false}}, {}},
      {"CorpoNaoJson", teste::resposta_http(200, "<html>ok</html>"), {{"msg", "hub recusou"}, {"ok", false}}, {}},
      {"CorpoNaoObjeto", teste::resposta_http(200, R"(["token"])"), {{"msg", "hub recusou"}, {"ok", false}}, {}},
      {"CorpoCortado", "HTTP/1.1 200 OK\r\nContent-Length: 90\r\n\r\n{\"token\":\"t\"}", {{"msg", "hub recusou"}, {"ok", false}}, {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // A new folder for each case, so a hub.json from an earlier success cannot be taken for this
    // one's.
    teste::PastaDados pasta;
    HubDePareamento hub(c.resposta);
    EXPECT_EQ(hub::parear(hub.link("c=1")), c.esperado);
    if (c.id_gravado) {
      EXPECT_EQ(json::parse(teste::ler(pasta / "hub.json"))["id"], *c.id_gravado);
    } else {
      EXPECT_FALSE(std::filesystem::exists(pasta / "hub.json"));
      EXPECT_FALSE(std::filesystem::exists(pasta / "lumeride.log"));
    }
  }
}

TEST(HubParear, FalhasDeixamHubJsonComoEstava) {
  teste::PastaDados pasta;
  // Not valid JSON on purpose of the check: any rewrite of the file would change these bytes.
  teste::escrever(pasta / "hub.json", "antigo");
  const std::string morto = "http://127.0.0.1:" + std::to_string(teste::porta_morta());
  // In order: no URL at all, a wrong scheme, a missing code, and a good link to a port where the
  // connection fails.
  for (const std::string& link : std::vector<std::string>{"nada", "ftp://h/?c=1", "http://h/", morto + "/?c=1"}) {
    SCOPED_TRACE(link);
    const json r = hub::parear(link);
    EXPECT_EQ(r["ok"], false);
    EXPECT_FALSE(r["msg"].get<std::string>().empty());
  }
  EXPECT_EQ(teste::ler(pasta / "hub.json"), "antigo");
  EXPECT_FALSE(std::filesystem::exists(pasta / "lumeride.log"));

  // A hub.json that cannot be written gives the write's error.
  std::filesystem::remove(pasta / "hub.json");
  // A directory with that name cannot be opened as a file for writing, whatever the user's
  // permissions, so the failure does not depend on who runs the test.
  std::filesystem::create_directory(pasta / "hub.tmp");  // the sibling the write goes through
  HubDePareamento hub(teste::resposta_http(200, R"({"token":"t"})"));
  const json r = hub::parear(hub.link("c=1"));
  EXPECT_EQ(r["ok"], false);
  // The hub had accepted by then, so this message comes from the local write. Only a fragment is
  // compared, and no log record may follow a pairing that was not saved.
  EXPECT_NE(r["msg"].get<std::string>().find("os error"), std::string::npos) << r;
  EXPECT_FALSE(std::filesystem::exists(pasta / "lumeride.log"));
}

TEST(HubParear, NomeDoComputador) {
  // The sources are tried in order: COMPUTERNAME, HOSTNAME, the system's host name, then the fixed
  // word painel. Each step below takes one away.
  teste::Variavel a("COMPUTERNAME", "C1"), b("HOSTNAME", "H1");
  EXPECT_EQ(hub::nome_para_pareamento(), "C1");
  {
    teste::Variavel vazio("COMPUTERNAME", "");
    EXPECT_EQ(hub::nome_para_pareamento(), "");  // set but empty is used
  }
  teste::Variavel sem("COMPUTERNAME", std::nullopt);
  EXPECT_EQ(hub::nome_para_pareamento(), "H1");
  teste::Variavel sem_h("HOSTNAME", std::nullopt);
  // Zeroed and passed with one byte less than its size, so the name is terminated even if it gets
  // cut.
  char nome[256] = {};
  ::gethostname(nome, sizeof nome - 1);
  EXPECT_EQ(hub::nome_para_pareamento(), nome[0] ? std::string(nome) : "painel");
}

// ---------------------------------------------------------------- the command

TEST(HubParearComando, ReiniciaSoDepoisDeSucesso) {
  teste::PastaDados pasta;
  HubDePareamento bom(teste::resposta_http(200, R"({"token":"t","id":"a"})"));
  HubDePareamento recusa(teste::resposta_http(403, R"({"err":"nao"})"));
  teste::AppFalsa app;
  // -1 shows that no answer has come yet, which differs from an answer given with zero restarts.
  int reinicios_na_resposta = -1;  // as the answer was handed over
  // Sends the command through the dispatcher and blocks until the answer arrives, so the locals
  // used by reference remain alive until then.
  const auto chamar = [&](const std::string& link) {
    std::promise<json> p;
    auto f = p.get_future();
    lib::despachar(app, "hub_parear", {{"link", link}}, lib::Responder([&](bool ok, const json& v) {
                     // Read before the promise is fulfilled, so the test sees the count as it
                     // stood when the answer was given.
                     reinicios_na_resposta = app.reinicios;
                     p.set_value(ok ? v : json("rejeitada"));
                   }));
    return f.get();
  };

  // A refusal by the hub is still a resolved command with ok false inside the value; a rejected
  // one would come back as the text "rejeitada".
  EXPECT_EQ(chamar(recusa.link("c=1")), (json{{"msg", "nao"}, {"ok", false}}));
  // Taken before the call, so the time measured includes the request and cannot fall under the
  // delay itself.
  const auto antes = std::chrono::steady_clock::now();
  EXPECT_EQ(chamar(bom.link("c=1")), (json{{"msg", "conectado como a, reiniciando"}, {"ok", true}}));
  // Answered first; the restart follows 800 ms later, once.
  EXPECT_EQ(reinicios_na_resposta, 0);
  ASSERT_TRUE(teste::esperar_que([&] { return app.reinicios > 0; })) << "no restart after the pairing";
  EXPECT_GE(std::chrono::steady_clock::now() - antes, 800ms);
  // A second restart would come on the same delay: none in a further second.
  std::this_thread::sleep_for(1s);
  // Also covers the refused pairing: had it scheduled a restart, the count would be 2 by now.
  EXPECT_EQ(app.reinicios, 1);
}

}  // namespace
