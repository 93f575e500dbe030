/*
 * Checks how the program builds the environment of its two node children, the hub and its worker
 * agent, and then how it starts, restarts and stops them as real processes. The first tests call
 * the environment functions directly and compare whole ordered lists. The fixture tests run node
 * from a temporary resource folder and read the result back from /proc, the children's error logs
 * and the program's own log. Data folder, resource folder and token wait are shared settings, so
 * the fixture sets them before a start and puts the last two back after stopping the children.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "falsos.h"
#include "locais.h"
#include "pastas.h"
#include "texto.h"

namespace {

using teste::log_de;
using teste::vivo;

using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using locais::Ambiente;
using teste::esperar_que;

// The path keeps its ".." parts, so it is compared by file identity further down, not as text.
const fs::path WORKER_JS = fs::path(LUMERIDE_FIXTURES) / ".." / ".." / "servidor" / "worker" / "worker.js";

// Loopback hub with neither token nor remoto set here: the agent's token has to come from the file
// the hub writes into pasta.
hub::ConfigHub config_local(const fs::path& dados) {
  hub::ConfigHub c;
  c.url = "http://127.0.0.1:7334";
  c.pasta = dados / "hub-data";
  return c;
}

// pasta is filled in although the hub is remote, so that a test can see that the folder is not
// created.
hub::ConfigHub config_remota(const fs::path& dados) {
  hub::ConfigHub c;
  c.url = "https://hub.example";
  c.token = "tk-config";
  c.pasta = dados / "hub-data";
  c.remoto = true;
  return c;
}

// The LUMERIDE_ variables a process was started with, in their order.
Ambiente ambiente_de(pid_t pid) {
  // Entries end in a zero byte: for "A=1" and "B=2" the first ends at 3 and the next starts at 4.
  // The order is kept because the callers compare lists, not sets.
  const std::string bytes = teste::ler("/proc/" + std::to_string(pid) + "/environ");
  Ambiente r;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto fim = bytes.find('\0', i);
    const std::string par = bytes.substr(i, fim - i);
    i = fim + 1;
    const auto igual = par.find('=');
    // The process layer's own mark of watched children is not the script's environment.
    if (par.starts_with("LUMERIDE_") && par.substr(0, igual) != "LUMERIDE_DATA" &&
        par.substr(0, igual) != "LUMERIDE_VIGIA")
      r.emplace_back(par.substr(0, igual), par.substr(igual + 1));
  }
  return r;
}

// What our worker.js reported on its standard error.
json relato_do_worker(const teste::PastaDados& d) {
  json r;
  // The first line may be read while node is still writing it, so text that does not parse yet
  // counts as "not there" and is tried again. EXPECT is used because ASSERT cannot stand in a
  // function that returns a value.
  EXPECT_TRUE(esperar_que([&] {
    std::istringstream linhas(teste::ler(d / "worker.js.err.log"));
    std::string l;
    if (!std::getline(linhas, l)) return false;
    r = json::parse(l, nullptr, false);
    return !r.is_discarded();
  })) << teste::ler(d / "worker.js.err.log");
  return r;
}

// Token and role stay in the list even when empty; a missing entry would make the comparison fail.
Ambiente esperado_local(const std::string& token, const std::string& papel = "") {
  return {{"LUMERIDE_WORKER_PORT", "7333"},         {"LUMERIDE_HUB", "http://127.0.0.1:7334"},
          {"LUMERIDE_ID", "local"},                 {"LUMERIDE_TOKEN", token},
          {"LUMERIDE_PAPEL", papel},                {"LUMERIDE_WORKER_HOST", "127.0.0.1"},
          {"LUMERIDE_CDP_FWD", "9223:127.0.0.1:9222"}, {"LUMERIDE_CDP_TABS", "http://127.0.0.1:9222"}};
}

TEST(LocaisAmbiente, CadaModoComSuasVariaveisEmOrdem) {
  teste::PastaDados d;
  teste::Variavel papel("LUMERIDE_PAPEL", std::nullopt);
  const auto local = config_local(d.caminho()), remota = config_remota(d.caminho());
  // This connector meets every condition for storage mode with the remote configuration. The
  // copies below change one field each, to show which ones matter: a missing id still gives
  // storage mode with an empty id, while the others fall back to the common remote environment.
  conector::Conector em_vigor{true, "pc-1", "https://hub.example", "tk-aparelho"};
  conector::Conector sem_id = em_vigor;
  sem_id.id.reset();
  conector::Conector barra = em_vigor;
  // The hub address is compared as text, so one trailing slash is enough for the connector not to
  // apply.
  barra.hub = "https://hub.example/";
  conector::Conector desligado = em_vigor;
  desligado.ativo = false;
  conector::Conector sem_token = em_vigor;
  sem_token.token.reset();
  const Ambiente remoto_comum = {{"LUMERIDE_WORKER_PORT", "7333"},
                                 {"LUMERIDE_HUB", "https://hub.example"},
                                 {"LUMERIDE_ID", "local"},
                                 {"LUMERIDE_TOKEN", "tk-config"},
                                 {"LUMERIDE_PAPEL", ""},
                                 {"LUMERIDE_CDP_FWD", "9223:127.0.0.1:9222"},
                                 {"LUMERIDE_CDP_TABS", "http://127.0.0.1:9222"}};
  // Storage mode takes the token from the connector, not from the configuration, and carries no
  // CDP variables.
  const auto armazenamento = [](const char* id) {
    return Ambiente{{"LUMERIDE_WORKER_PORT", "7333"}, {"LUMERIDE_HUB", "https://hub.example"},
                    {"LUMERIDE_ID", id},              {"LUMERIDE_TOKEN", "tk-aparelho"},
                    {"LUMERIDE_PAPEL", "armazenamento"}, {"LUMERIDE_CONECTOR", "1"}};
  };
  // config is a reference, so both configurations must outlive the table.
  struct Caso {
    const char* nome;
    const hub::ConfigHub& config;
    std::string token;
    conector::Conector c;
    Ambiente esperado;
  } casos[] = {
      {"local", local, "tk", {}, esperado_local("tk")},
      {"local ignora o conector", local, "", em_vigor, esperado_local("")},
      {"remoto comum", remota, "tk-config", {}, remoto_comum},
      {"armazenamento", remota, "tk-config", em_vigor, armazenamento("pc-1")},
      {"armazenamento sem id", remota, "tk-config", sem_id, armazenamento("")},
      {"hub com barra", remota, "tk-config", barra, remoto_comum},
      {"desligado", remota, "tk-config", desligado, remoto_comum},
      {"sem token", remota, "tk-config", sem_token, remoto_comum},
  };
  for (const auto& c : casos) EXPECT_EQ(locais::ambiente_worker(c.config, c.token, c.c), c.esperado) << c.nome;
  EXPECT_EQ(locais::ambiente_hub(local),
            (Ambiente{{"LUMERIDE_HUB_PORT", "7334"}, {"LUMERIDE_HUB_DATA", (d / "hub-data").string()}}));
}

// The variable wins over hub.json whenever it is set, even to an empty text, and its value is
// passed on as it is. From the file, just the exact string "armazenamento" counts; other types and
// spellings give an empty role.
TEST(LocaisAmbiente, Papel) {
  struct Caso {
    const char* nome;
    std::optional<std::string> variavel;
    std::optional<std::string> hub_json;
    std::string esperado;
  } casos[] = {
      {"hub.json", std::nullopt, R"({"papel":"armazenamento"})", "armazenamento"},
      {"variavel vazia vence", "", R"({"papel":"armazenamento"})", ""},
      {"variavel qualquer", "outro", std::nullopt, "outro"},
      {"maiuscula", std::nullopt, R"({"papel":"Armazenamento"})", ""},
      {"numero", std::nullopt, R"({"papel":1})", ""},
      {"nao objeto", std::nullopt, R"(["armazenamento"])", ""},
      {"sem hub.json", std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : casos) {
    // Folder and variable live for one round, so no case sees the hub.json or the role of the one
    // before.
    teste::PastaDados d;
    teste::Variavel v("LUMERIDE_PAPEL", c.variavel);
    if (c.hub_json) teste::escrever(d / "hub.json", *c.hub_json);
    EXPECT_EQ(locais::papel(), c.esperado) << c.nome;
  }
}

// A resource folder with our worker.js and a stand-in hub.js that writes its
// token a moment after it starts (the real hub would take the fixed port).
struct Locais : testing::Test {
  // The old resource folder is saved here, before the body replaces it for the whole process.
  Locais() : recursos_antes(plataforma::pasta_recursos()) {
    const fs::path scripts = recursos.caminho() / "servidor" / "worker";
    fs::create_directories(scripts);
    fs::copy_file(WORKER_JS, scripts / "worker.js");
    teste::escrever(scripts / "hub.js", R"(const fs = require('fs'), path = require('path');
process.stderr.write(JSON.stringify({porta: process.env.LUMERIDE_HUB_PORT, dados: process.env.LUMERIDE_HUB_DATA}) + '\n');
setTimeout(() => fs.writeFileSync(path.join(process.env.LUMERIDE_HUB_DATA, 'token'), 'tk-local\n'), 600);
setInterval(() => {}, 1 << 30);
)");
    plataforma::definir_pasta_recursos(recursos.caminho());
    // Ample for node to start on a loaded machine: the wait ends with the token.
    locais::definir_espera_token({60s, 100ms});
  }
  // The children are stopped first, while the folders they run from and write to still exist;
  // those go with the members afterwards.
  ~Locais() override {
    locais::parar(l);
    plataforma::definir_pasta_recursos(recursos_antes);
    locais::definir_espera_token({});
  }

  std::optional<plataforma::Filho> worker() { return l.worker(); }
  std::optional<plataforma::Filho> hub() { return l.hub(); }

  std::optional<fs::path> recursos_antes;
  teste::PastaTemporaria recursos;
  teste::PastaDados d;
  // Both variables are held unset so that values from the developer's shell cannot change the role
  // or the node program.
  teste::Variavel papel{"LUMERIDE_PAPEL", std::nullopt};
  teste::Variavel node{"LUMERIDE_NODE", std::nullopt};
  locais::Locais l;
};

// The start returns with the hub running, while the agent appears later, once the token file can
// be read.
TEST_F(Locais, HubLocalEAgenteQueEsperaOToken) {
  const auto config = config_local(d.caminho());
  // Taken before the start, so node's own start time can only lengthen the measured wait and the
  // 600 ms lower bound holds.
  const auto inicio = std::chrono::steady_clock::now();
  locais::iniciar(l, config);
  ASSERT_TRUE(hub()) << teste::ler(d / "lumeride.log");
  // The hub's folder must be open to its owner alone, mode 0700.
  EXPECT_EQ(fs::status(config.pasta).permissions() & fs::perms::all, fs::perms::owner_all);
  ASSERT_TRUE(esperar_que([&] { return worker().has_value(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - inicio, 600ms);  // not before the token

  EXPECT_EQ(ambiente_de(hub()->pid()), locais::ambiente_hub(config));
  // The file holds "tk-local" and a line break; the agent must get the token without the break.
  EXPECT_EQ(ambiente_de(worker()->pid()), esperado_local("tk-local"));
  const json relato = relato_do_worker(d);
  EXPECT_EQ(relato["ambiente"]["LUMERIDE_HUB"], "http://127.0.0.1:7334");
  EXPECT_EQ(relato["token"], "presente");
  EXPECT_EQ(teste::ler(d / "worker.js.err.log").find("tk-local"), std::string::npos);  // the token is not logged
  EXPECT_NE(teste::ler(d / "hub.js.err.log").find("\"porta\":\"7334\""), std::string::npos);

  // The pids are noted before stopping, since hub() and worker() are empty afterwards. The
  // processes may take a moment to go, hence the polling below.
  const pid_t h = hub()->pid(), w = worker()->pid();
  locais::parar(l);
  EXPECT_FALSE(hub());
  EXPECT_FALSE(worker());
  EXPECT_TRUE(esperar_que([&] { return !vivo(h) && !vivo(w); }));
}

TEST_F(Locais, HubRemotoEAgenteDeArmazenamento) {
  // Must be on disk before the start, which chooses the agent's mode from it.
  teste::escrever(d / "conector.json",
                  R"({"ativo":true,"em":1,"hub":"https://hub.example","id":"pc-1","token":"tk-aparelho"})");
  locais::iniciar(l, config_remota(d.caminho()));
  ASSERT_TRUE(esperar_que([&] { return worker().has_value(); }));
  EXPECT_FALSE(hub());
  EXPECT_FALSE(fs::exists(d / "hub-data"));
  const auto remoto = log_de(d, "hub-remoto");
  ASSERT_EQ(remoto.size(), 1u);
  EXPECT_EQ(remoto[0]["url"], "https://hub.example");
  EXPECT_EQ(ambiente_de(worker()->pid()),
            (Ambiente{{"LUMERIDE_WORKER_PORT", "7333"}, {"LUMERIDE_HUB", "https://hub.example"},
                      {"LUMERIDE_ID", "pc-1"}, {"LUMERIDE_TOKEN", "tk-aparelho"},
                      {"LUMERIDE_PAPEL", "armazenamento"}, {"LUMERIDE_CONECTOR", "1"}}));
  // The log entry may come after the agent is already visible, so it is waited for.
  ASSERT_TRUE(esperar_que([&] { return !log_de(d, "conector-worker").empty(); }));
  EXPECT_EQ(log_de(d, "conector-worker")[0]["id"], "pc-1");
  EXPECT_EQ(relato_do_worker(d)["ambiente"]["LUMERIDE_CONECTOR"], "1");
}

TEST_F(Locais, SemTokenNoLimiteEReinicioDoAgente) {
  locais::definir_espera_token({500ms, 100ms});
  const auto config = config_local(d.caminho());  // no hub: the token never comes
  const auto inicio = std::chrono::steady_clock::now();
  // Called directly, this blocks until the token wait runs out, so the agent can be checked at
  // once. It still starts, with an empty token.
  locais::iniciar_worker(l, config, l.vez_worker());
  EXPECT_GE(std::chrono::steady_clock::now() - inicio, 500ms);
  ASSERT_TRUE(worker());
  EXPECT_EQ(ambiente_de(worker()->pid()), esperado_local(""));
  EXPECT_EQ(relato_do_worker(d)["token"], "ausente");

  const pid_t antigo = worker()->pid();
  locais::reiniciar_worker(l, config);
  EXPECT_TRUE(esperar_que([&] { return !vivo(antigo); }));
  // The agent may be absent between the old process and the new one, so presence is tested before
  // the pid.
  ASSERT_TRUE(esperar_que([&] { return worker() && worker()->pid() != antigo; }));
  EXPECT_TRUE(vivo(worker()->pid()));
}

TEST_F(Locais, UmInicioPassadoPorUmReinicioNaoDeixaUmSegundoAgente) {
  locais::definir_espera_token({100ms, 50ms});
  const auto config = config_local(d.caminho());
  // The turn is taken before recomecar_worker makes it stale. A start holding a stale turn must
  // not register its process, or two agents would run.
  const auto vez = l.vez_worker();
  l.recomecar_worker();  // a restart (or the exit) came while this start waited
  locais::iniciar_worker(l, config, vez);
  EXPECT_FALSE(worker());
  const auto descartado = log_de(d, "worker-descartado");  // it did start, and was stopped
  ASSERT_EQ(descartado.size(), 1u);
  EXPECT_TRUE(esperar_que([&] { return !vivo(descartado[0]["pid"].get<pid_t>()); }));
}

TEST_F(Locais, NodeEPastaDosScripts) {
  EXPECT_EQ(locais::programa_node(), "node");
  EXPECT_EQ(locais::pasta_scripts(), recursos.caminho() / "servidor" / "worker");
  {
    // The inner block ends this override, so the variable is unset again for the folder checks.
    teste::Variavel outro("LUMERIDE_NODE", "/opt/node/bin/node");
    EXPECT_EQ(locais::programa_node(), "/opt/node/bin/node");
  }
  // Without hub.js the resource folder no longer counts as a scripts folder, and the one in the
  // source tree is used instead.
  fs::remove(recursos.caminho() / "servidor" / "worker" / "hub.js");
  const fs::path dev = locais::pasta_scripts();
  EXPECT_NE(dev, recursos.caminho() / "servidor" / "worker");
  EXPECT_TRUE(fs::equivalent(dev / "worker.js", WORKER_JS));

  teste::Variavel falta("LUMERIDE_NODE", "/nao/existe/node");
  // A program that does not exist gives an empty result and one log entry with the system's text
  // for ENOENT, not an exception.
  EXPECT_FALSE(locais::spawn_node("worker.js", {}));
  const auto falhas = log_de(d, "spawn-falhou");
  ASSERT_EQ(falhas.size(), 1u);
  EXPECT_EQ(falhas[0]["script"], "worker.js");
  EXPECT_EQ(falhas[0]["err"], texto::erro_sistema(ENOENT));
}

}  // namespace
