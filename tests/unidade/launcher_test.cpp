#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app_falsa.h"
#include "dados.h"
#include "falsos.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A tile as stored, with the fields every stored tile has.
json bloco(json campos) {
  json b = {{"app", "a"}, {"col", 0}, {"row", 0}, {"w", 1}, {"h", 1}, {"color", nullptr}, {"icon", ""}, {"label", ""}};
  if (!campos.is_null()) b.update(campos);
  return b;
}

TEST(SanearBloco, RegrasDosCampos) {
  const std::string cem(100, 'x');
  const std::string emoji = "\xF0\x9F\x98\x80";
  std::string emojis;
  for (int i = 0; i < 61; ++i) emojis += emoji;
  const struct {
    json enviado;
    std::optional<json> guardado;
  } casos[] = {
      // the app names the tile: without one it is dropped
      {{{"app", ""}}, std::nullopt},
      {{{"app", 7}}, std::nullopt},
      {{{"label", "x"}}, std::nullopt},
      {"texto", std::nullopt},
      {{{"app", cem}}, bloco({{"app", cem.substr(0, 80)}})},
      // colours: "#" and 3 to 8 hex digits, kept as sent
      {{{"app", "a"}, {"color", "#abc"}}, bloco({{"color", "#abc"}})},
      {{{"app", "a"}, {"color", "#ABCD"}}, bloco({{"color", "#ABCD"}})},
      {{{"app", "a"}, {"color", "#1a2B3c"}}, bloco({{"color", "#1a2B3c"}})},
      {{{"app", "a"}, {"color", "#12345678"}}, bloco({{"color", "#12345678"}})},
      {{{"app", "a"}, {"color", "#123456789"}}, bloco({})},
      {{{"app", "a"}, {"color", "abc"}}, bloco({})},
      {{{"app", "a"}, {"color", "#12g"}}, bloco({})},
      {{{"app", "a"}, {"color", 255}}, bloco({})},
      // places: whole numbers as numbers or plain decimal text, clamped
      {{{"app", "a"}, {"col", "7"}, {"row", "+7"}}, bloco({{"col", 7}, {"row", 7}})},
      {{{"app", "a"}, {"col", " 7"}, {"row", "7.0"}}, bloco({})},
      {{{"app", "a"}, {"col", 7.5}, {"row", -3}}, bloco({})},
      {{{"app", "a"}, {"col", 250}, {"row", "007"}}, bloco({{"col", 100}, {"row", 7}})},
      {{{"app", "a"}, {"col", "-0"}, {"row", "99999999999999999999"}}, bloco({})},
      {{{"app", "a"}, {"col", 18446744073709551615ULL}, {"row", "-9223372036854775808"}}, bloco({{"col", 100}})},
      {{{"app", "a"}, {"col", "+"}, {"row", ""}}, bloco({})},
      {{{"app", "a"}, {"w", 0}, {"h", "9"}}, bloco({{"w", 1}, {"h", 4}})},
      {{{"app", "a"}, {"w", true}, {"h", 3}}, bloco({{"w", 1}, {"h", 3}})},
      {{{"app", "a"}, {"w", 1e2}, {"h", "-5"}}, bloco({{"w", 4}})},
      // texts cut by code points; optional ones only when sent as text
      {{{"app", "a"}, {"label", emojis}, {"icon", 5}}, bloco({{"label", emojis.substr(0, 60 * 4)}})},
      {{{"app", "a"}, {"url", ""}, {"sessionId", std::string(150, 's')}},
       bloco({{"url", ""}, {"sessionId", std::string(100, 's')}})},
      {{{"app", "a"}, {"url", 1}, {"sessionId", nullptr}}, bloco({})},
      {{{"app", "a"}, {"icon", std::string(600, 'i')}}, bloco({{"icon", std::string(512, 'i')}})},
      // splash: the boolean itself, any other value false, null as if not sent
      {{{"app", "a"}, {"splash", true}}, bloco({{"splash", true}})},
      {{{"app", "a"}, {"splash", "sim"}}, bloco({{"splash", false}})},
      {{{"app", "a"}, {"splash", 1}}, bloco({{"splash", false}})},
      {{{"app", "a"}, {"splash", nullptr}, {"extra", 1}}, bloco({})},
      // from the shared mosaic: kept only as true
      {{{"app", "a"}, {"compartilhado", true}}, bloco({{"compartilhado", true}})},
      {{{"app", "a"}, {"compartilhado", false}}, bloco({})},
      {{{"app", "a"}, {"compartilhado", "sim"}}, bloco({})},
      {{{"app", "a"}, {"compartilhado", 1}}, bloco({})},
  };
  for (const auto& c : casos) EXPECT_EQ(dados::sanear_bloco(c.enviado), c.guardado) << c.enviado.dump();
}

// Places and sizes in every form a number takes, from the table that the
// launcher's test also feeds the program through the hub's mosaic: one rule
// for tiles from launcher.json and from the hub.
TEST(SanearBloco, TabelaComumComOHub) {
  const json casos = json::parse(teste::ler(fs::path(LUMERIDE_FIXTURES) / "blocos.json"));
  ASSERT_TRUE(casos.is_array());
  json guardados = json::array();
  for (const auto& c : casos) {
    std::optional<json> esperado;
    if (!c["esperado"].is_null()) {
      esperado = bloco(c["esperado"]);
      (*esperado)["app"] = c["app"];
      guardados.push_back(*esperado);
    }
    EXPECT_EQ(dados::sanear_bloco(c), esperado) << c.dump();
  }
  // The same list read back from launcher.json at start.
  teste::PastaDados d;
  teste::escrever(d / "launcher.json", R"({"tiles": )" + teste::ler(fs::path(LUMERIDE_FIXTURES) / "blocos.json") + "}");
  EXPECT_EQ(dados::preferencias()["tiles"], guardados);
}

TEST(NomeDeTema, Regra) {
  const std::pair<const char*, bool> casos[] = {
      {"metro", true}, {"Dark-2", true}, {"9", true},     {"a--", true},   {"", false},
      {"-dark", false}, {"a b", false},  {"a.js", false}, {"../x", false}, {"t\xC3\xA9", false},
  };
  for (const auto& [nome, valido] : casos) EXPECT_EQ(dados::nome_de_tema_valido(nome), valido) << nome;
}

TEST(LauncherSalvar, ArquivoGuardado) {
  teste::PastaDados d;
  teste::AppFalsa app;
  json tiles = json::array();
  for (int i = 0; i < 10; ++i) tiles.push_back({{"app", ""}});
  for (int i = 0; i < 340; ++i) tiles.push_back({{"app", "app" + std::to_string(i)}});
  tiles[10]["color"] = "#abc";
  tiles[11]["color"] = "#ABCD";
  const auto r = teste::chamar(app, "launcher_salvar",
                               {{"prefs",
                                 {{"tiles", tiles},
                                  {"theme", "Dark-2"},
                                  {"hiddenApps", {1, "a", "a", nullptr, "b"}},
                                  {"hiddenSessions", "s"},
                                  {"hubMudou", 12}}}});
  ASSERT_TRUE(r.ok);
  const std::string texto = teste::ler(d / "launcher.json");
  const json salvo = json::parse(texto);
  // the answer carries the tiles as stored: the interface draws that form
  EXPECT_EQ(r.valor, json({{"ok", true}, {"tiles", salvo["tiles"]}}));
  // only the first 300 tiles are looked at
  ASSERT_EQ(salvo["tiles"].size(), 290u);
  EXPECT_EQ(salvo["tiles"][0]["app"], "app0");
  EXPECT_EQ(salvo["tiles"][289]["app"], "app289");
  // valid colours as sent, the same text the hub's mosaic gets
  EXPECT_EQ(salvo["tiles"][0]["color"], "#abc");
  EXPECT_EQ(salvo["tiles"][1]["color"], "#ABCD");
  EXPECT_EQ(salvo["hiddenApps"], json({"", "a", "b"}));
  EXPECT_EQ(salvo["hiddenSessions"], json::array());
  EXPECT_EQ(salvo["theme"], "Dark-2");
  EXPECT_EQ(salvo["version"], 1);
  EXPECT_FALSE(salvo.contains("hubMudou"));
  // two-space indent, keys in byte order, no final line break
  EXPECT_TRUE(texto.starts_with("{\n  \"hiddenApps\": [\n    \"\",")) << texto.substr(0, 40);
  EXPECT_TRUE(texto.ends_with("\n  \"version\": 1\n}")) << texto.substr(texto.size() - 30);
  EXPECT_EQ(texto.find("\"theme\""), texto.rfind("\"theme\""));
  EXPECT_LT(texto.find("\"hiddenSessions\""), texto.find("\"theme\""));
  EXPECT_LT(texto.find("\"theme\""), texto.find("\"tiles\""));
  EXPECT_FALSE(fs::exists(d / "launcher.tmp"));
  // the choices read back for the next start
  const auto lido = teste::chamar(app, "apps_listar", json::object());
  ASSERT_TRUE(lido.ok);
  EXPECT_EQ(lido.valor["mosaic"]["launcherTheme"], "Dark-2");
  EXPECT_EQ(lido.valor["mosaic"]["tiles"], salvo["tiles"]);
}

TEST(LauncherSalvar, TemaForaDaRegraEFalhas) {
  teste::PastaDados d;
  teste::AppFalsa app;
  for (const json& tema : {json("-dark"), json("tema azul"), json(5), json("../x")}) {
    const auto r = teste::chamar(app, "launcher_salvar", {{"prefs", {{"tiles", json::array()}, {"theme", tema}}}});
    EXPECT_EQ(r.valor, json({{"ok", true}, {"tiles", json::array()}})) << tema;
    EXPECT_EQ(json::parse(teste::ler(d / "launcher.json"))["theme"], "metro") << tema;
  }
  // without a list of tiles nothing is written
  teste::escrever(d / "launcher.json", "antes");
  for (const json& prefs : {json({{"tiles", json::object()}}), json(nullptr), json::array(), json({{"theme", "a"}})}) {
    const auto r = teste::chamar(app, "launcher_salvar", {{"prefs", prefs}});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.valor, json({{"ok", false}, {"err", "tiles"}})) << prefs;
    EXPECT_EQ(teste::ler(d / "launcher.json"), "antes");
  }
  // a write that fails is told with the system's text, the old file kept
  fs::remove(d / "launcher.json");
  fs::create_directories(d / "launcher.json" / "dentro");
  const auto r = teste::chamar(app, "launcher_salvar", {{"prefs", {{"tiles", {{{"app", "x"}, {"w", 2.0}}}}}}});
  EXPECT_EQ(r.valor["ok"], false);
  EXPECT_EQ(r.valor["tiles"], json::array({bloco({{"app", "x"}, {"w", 2}})}));
  EXPECT_FALSE(r.valor["err"].get<std::string>().empty());
  EXPECT_TRUE(fs::is_directory(d / "launcher.json" / "dentro"));
  EXPECT_TRUE(fs::exists(d / "launcher.tmp"));
}

TEST(AppsListar, ConfiguracaoETemasInstalados) {
  teste::PastaDados d;
  teste::AppFalsa app;
  teste::escrever(d / "apps.yml", "cols: 8\nhub:\n  url: http://h\n  token: segredo\n");
  // the theme read back as saved (the name rule is the saver's); tiles as a save keeps them
  teste::escrever(d / "launcher.json", R"({"theme": "../odd", "tiles": [null, {"app": "x"}]})");
  const fs::path temas = d / "launcher-themes";
  teste::escrever(temas / "alfa.js", "a()");
  teste::escrever(temas / "Zeta.js", "z()");
  teste::escrever(temas / "notas.txt", "n");
  teste::escrever(temas / "x.js.bak", "x");
  teste::escrever(temas / "-mau.js", "m");
  teste::escrever(temas / "latin.js", "\xE9");  // not UTF-8
  fs::create_directories(temas / "y.js");
  ASSERT_EQ(::mkfifo((temas / "fifo.js").c_str(), 0600), 0);  // would hold a reader forever
  const auto r = teste::chamar(app, "apps_listar", json::object());
  ASSERT_TRUE(r.ok) << r.valor;
  EXPECT_EQ(r.valor["themes"], json::parse(R"j([{"file": "Zeta.js", "source": "z()"},
                                                {"file": "alfa.js", "source": "a()"}])j"));
  const json& m = r.valor["mosaic"];
  EXPECT_EQ(m["cols"], 8);
  EXPECT_EQ(m["launcherTheme"], "../odd");
  EXPECT_EQ(m["tiles"], json::array({bloco({{"app", "x"}})}));
  EXPECT_EQ(m["hub"], json({{"url", "http://h"}}));
}

TEST(TemaInstalar, DialogoConfirmacaoEInstalacao) {
  teste::PastaDados d;
  teste::PastaTemporaria origem;
  teste::AppFalsa app;
  const fs::path temas = d / "launcher-themes";
  const json cancelado = {{"canceled", true}, {"ok", false}};
  const auto instalar = [&](std::optional<fs::path> arquivo, std::optional<bool> confirma) {
    app.arquivos_escolhidos = {arquivo};
    app.confirmacoes.clear();
    if (confirma) app.confirmacoes.push_back(*confirma);
    app.perguntas.clear();
    const auto r = teste::chamar(app, "tema_instalar", json::object());
    EXPECT_TRUE(r.ok);
    return r.valor;
  };

  // cancelled at the file dialog: nothing asked, nothing installed
  EXPECT_EQ(instalar(std::nullopt, true), cancelado);
  EXPECT_TRUE(app.perguntas.empty());
  ASSERT_FALSE(app.pedidos_de_arquivo.empty());
  EXPECT_EQ(app.pedidos_de_arquivo[0].titulo, "Instalar tema do launcher");
  EXPECT_EQ(app.pedidos_de_arquivo[0].nome_do_filtro, "Tema JavaScript do Lumeride");
  EXPECT_EQ(app.pedidos_de_arquivo[0].extensoes, std::vector<std::string>{"js"});

  // names that are no theme: refused before anything is asked
  for (const char* nome : {"Tema Azul.js", "tema.JS", ".js", "-azul.js", "azul.js.bak"}) {
    teste::escrever(origem / nome, "x");
    EXPECT_EQ(instalar(origem / nome, true), json({{"err", "nome de tema invalido"}, {"ok", false}})) << nome;
    EXPECT_TRUE(app.perguntas.empty()) << nome;
  }
  EXPECT_FALSE(fs::exists(temas));

  // cancelled at the warning, which names the file and what a theme may do
  teste::escrever(origem / "azul-2.js", "azul()");
  EXPECT_EQ(instalar(origem / "azul-2.js", false), cancelado);
  ASSERT_EQ(app.perguntas.size(), 1u);
  const std::string& aviso = app.perguntas[0].second;
  for (const char* parte : {"\"azul-2.js\"", "todos os direitos da interface", "todos os comandos",
                            "área de transferência", "hub"})
    EXPECT_NE(aviso.find(parte), std::string::npos) << parte << " em " << aviso;
  EXPECT_FALSE(fs::exists(temas / "azul-2.js"));

  // confirmed: copied, listed with the themes already there, and by apps_listar
  teste::escrever(temas / "metro.js", "metro()");
  json r = instalar(origem / "azul-2.js", true);
  EXPECT_EQ(r, json::parse(R"j({"file": "azul-2.js", "ok": true, "themes": [
    {"file": "azul-2.js", "source": "azul()"}, {"file": "metro.js", "source": "metro()"}]})j"));
  EXPECT_EQ(teste::ler(temas / "azul-2.js"), "azul()");
  EXPECT_EQ(teste::chamar(app, "apps_listar", json::object()).valor["themes"], r["themes"]);

  // a second install of the same name replaces the first
  teste::escrever(origem / "azul-2.js", "novo()");
  r = instalar(origem / "azul-2.js", true);
  EXPECT_EQ(r["themes"][0], json({{"file", "azul-2.js"}, {"source", "novo()"}}));
  EXPECT_EQ(r["themes"].size(), 2u);

  // what cannot be read as a plain file fails with a text, without hanging
  ASSERT_EQ(::mkfifo((origem / "fila.js").c_str(), 0600), 0);
  for (const fs::path& p : {origem / "fila.js", origem / "falta.js"}) {
    r = instalar(p, true);
    EXPECT_EQ(r["ok"], false) << p;
    EXPECT_FALSE(r["err"].get<std::string>().empty()) << p;
    EXPECT_FALSE(fs::exists(temas / p.filename())) << p;
  }
}

}  // namespace
