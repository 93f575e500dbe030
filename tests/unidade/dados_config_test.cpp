/*
 * Checks how YAML text becomes a JSON value, and how the configuration and preferences are built
 * on that conversion. The first tests feed strings to dados::yaml_para_json and compare compact
 * JSON, with "none" for a refused document. The later ones write apps.yml into temporary data and
 * resource folders and call dados::ler_config, then add launcher.json and call
 * dados::preferencias. The resource folder is set through a process-wide call, so it must be set
 * before the configuration is read.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ambiente.h"
#include "dados.h"
#include "pastas.h"
#include "texto.h"

namespace {

namespace fs = std::filesystem;

// Compact JSON lists keys in alphabetical order, so expected texts must be written in that order,
// whatever the order in the YAML.
const std::string PADRAO = R"({"cols":6,"gap":14,"rows":3,"tiles":[],"unit":96})";

// The conversion as compact JSON, or "none" when the default tree would apply.
std::string converter(const std::string& yaml) {
  const auto r = dados::yaml_para_json(yaml);
  return r ? texto::json_compacto(*r) : "none";
}

// The value that a scalar written after "v: " becomes.
std::string valor(const std::string& escalar) {
  // Wrapping the scalar in a mapping lets an empty text be tested as a value; alone, it would be
  // an empty document, which is refused.
  const auto r = dados::yaml_para_json("v: " + escalar + "\n");
  return r ? texto::json_compacto(r->at("v")) : "none";
}

struct Caso {
  std::string entrada;
  std::string esperado;
};

std::string repetir(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

TEST(YamlParaJson, PalavrasNulasBooleanasEInfinitos) {
  // Only the lower-case, capitalised and upper-case spellings are resolved, so "nULL" and the
  // older yes/no/on/off words stay text. Infinities and .nan become null because JSON has no such
  // numbers; a sign is accepted before .inf but not before .nan.
  const std::vector<Caso> casos = {
      {"", "null"},         {"~", "null"},          {"null", "null"},     {"Null", "null"},
      {"NULL", "null"},     {"nULL", R"("nULL")"},  {"true", "true"},     {"True", "true"},
      {"TRUE", "true"},     {"false", "false"},     {"False", "false"},   {"FALSE", "false"},
      {"tRUE", R"("tRUE")"}, {"yes", R"("yes")"},   {"no", R"("no")"},    {"on", R"("on")"},
      {"off", R"("off")"},  {".inf", "null"},       {"+.Inf", "null"},    {"-.INF", "null"},
      {".nan", "null"},     {".NaN", "null"},       {".NAN", "null"},     {"inf", R"("inf")"},
      {"nan", R"("nan")"},  {"+.nan", R"("+.nan")"}, {".infinity", R"(".infinity")"},
      {"hello world", R"("hello world")"},
  };
  for (const auto& c : casos) EXPECT_EQ(valor(c.entrada), c.esperado) << c.entrada;
}

TEST(YamlParaJson, Inteiros) {
  // Two outcomes must be told apart: a quoted result means the scalar stayed text, while "none"
  // means one bad number made the whole document fail. The negative limit is -2^63 and the
  // positive one 2^64 - 1, in decimal and with a prefix alike.
  const std::vector<Caso> casos = {
      {"0", "0"},
      {"-0", "0"},
      {"+12", "12"},
      {"-12", "-12"},
      {"0x1F", "31"},
      {"0x1f", "31"},
      {"-0x1F", "-31"},
      {"+0x1f", "31"},
      {"0x00ff", "255"},
      {"0o17", "15"},
      {"-0o17", "-15"},
      {"0b101", "5"},
      // 64-bit ranges, and the 128-bit magnitudes that fit neither
      {"18446744073709551615", "18446744073709551615"},
      {"0xFFFFFFFFFFFFFFFF", "18446744073709551615"},
      {"18446744073709551616", "none"},
      {"0x10000000000000000", "none"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-0x8000000000000000", "-9223372036854775808"},
      {"-9223372036854775809", "none"},
      {"340282366920938463463374607431768211455", "none"},  // 2^128 - 1
      // past 128 bits: a decimal string is a float, a prefixed one text
      {"340282366920938463463374607431768211456", "3.402823669209385e+38"},
      {"-340282366920938463463374607431768211456", "-3.402823669209385e+38"},
      {"0x100000000000000000000000000000000", R"("0x100000000000000000000000000000000")"},
      // a leading zero makes text, not octal
      {"007", R"("007")"},
      {"-01", R"("-01")"},
      {"+00", R"("+00")"},
      // not integers
      {"0X1F", R"("0X1F")"},
      {"0x", R"("0x")"},
      {"0x-1", R"("0x-1")"},
      {"0x+1", R"("0x+1")"},
      {"0o8", R"("0o8")"},
      {"0b102", R"("0b102")"},
      {"1_000", R"("1_000")"},
      {"+-1", R"("+-1")"},
  };
  for (const auto& c : casos) EXPECT_EQ(valor(c.entrada), c.esperado) << c.entrada;
}

TEST(YamlParaJson, Flutuantes) {
  // The ".0" in the results shows that the value stays a float, even when it is whole, as with
  // 1e3. A leading zero is allowed here, unlike in an integer: 007.5 is 7.5 but 007 is text. A 1
  // with 400 zeros exceeds the range of a double, so it stays text.
  const std::vector<Caso> casos = {
      {"1e3", "1000.0"},
      {"1.5", "1.5"},
      {".5", "0.5"},
      {"1.", "1.0"},
      {"-2.5e-3", "-0.0025"},
      {"+1E+2", "100.0"},
      {"007.5", "7.5"},
      {"1e40", "1e+40"},
      {"1e-999", "0.0"},                           // underflows to a finite zero
      {"1e999", R"("1e999")"},                     // no finite value: text
      {"1" + std::string(400, '0'), "\"1" + std::string(400, '0') + "\""},
      {".", R"(".")"},
      {"1.2.3", R"("1.2.3")"},
      {"e3", R"("e3")"},
      {"1e", R"("1e")"},
  };
  for (const auto& c : casos) EXPECT_EQ(valor(c.entrada), c.esperado) << c.entrada;
}

TEST(YamlParaJson, EscalaresCitadosENaoResolvidos) {
  // Quotes and block styles switch off type resolution, so 12 and true stay strings. The literal
  // block keeps its final line break; the folded one joins its two lines with a space, and the "-"
  // drops the final break.
  const std::vector<Caso> casos = {
      {"'12'", R"("12")"},     {"\"true\"", R"("true")"}, {"'~'", R"("~")"},
      {"''", R"("")"},         {"'.inf'", R"(".inf")"},   {"\"0x1F\"", R"("0x1F")"},
      {"|\n  12\n", R"("12\n")"},
      {">-\n  true\n  more\n", R"("true more")"},
  };
  for (const auto& c : casos) EXPECT_EQ(valor(c.entrada), c.esperado) << c.entrada;
}

TEST(YamlParaJson, Tags) {
  // A standard tag decides the type even for quoted text, and content that does not fit it fails
  // the document instead of becoming text. Tags also widen some forms: 007 is text untagged and
  // refused as !!int, but is 7.0 as !!float. A bare !!null fails, since its empty content is not
  // accepted there. Timestamps and binary data stay as their text, undecoded.
  const std::vector<Caso> casos = {
      {"!!str 12", R"("12")"},
      {"!!str true", R"("true")"},
      {"!!str", R"("")"},
      {"!!null ~", "null"},
      {"!!null NULL", "null"},
      {"!!null 'null'", "null"},
      {"!!null", "none"},
      {"!!null nil", "none"},
      {"!!bool 'true'", "true"},
      {"!!bool FALSE", "false"},
      {"!!bool yes", "none"},
      {"!!int '12'", "12"},
      {"!!int -0x10", "-16"},
      {"!!int 1.5", "none"},
      {"!!int 007", "none"},
      {"!!int 18446744073709551616", "none"},
      {"!!float 1", "1.0"},
      {"!!float '2.5'", "2.5"},
      {"!!float 0x10", "16.0"},
      {"!!float 007", "7.0"},
      {"!!float -.inf", "null"},
      {"!!float 1e999", "none"},
      {"!!float abc", "none"},
      {"!!timestamp 2001-12-14", R"("2001-12-14")"},
      {"!!binary aGk=", R"("aGk=")"},
      {"!<tag:yaml.org,2002:int> 5", "5"},
      {"! 12", R"("12")"},  // the non-specific tag: not resolved, like quotes
      {"!local 1", "none"},
      {"!<!local> 1", "none"},
      {"!<tag:example.com,2000:x> 1", "none"},
      {"!!map {a: 1}", R"({"a":1})"},
      {"!!seq [1]", "[1]"},
      {"! [1]", "[1]"},
      {"!!str [1]", "none"},
      {"!local {a: 1}", "none"},
      {"!local [1]", "none"},
  };
  for (const auto& c : casos) EXPECT_EQ(valor(c.entrada), c.esperado) << c.entrada;
  EXPECT_EQ(converter("!x a: 1\n"), "none");  // on a key too
  // The handle expands to tag:example.com,2000:x, which is refused like the same tag written in
  // full.
  EXPECT_EQ(converter("%TAG !e! tag:example.com,2000:\n---\nv: !e!x 1\n"), "none");
}

TEST(YamlParaJson, DocumentosEMapeamentos) {
  // Exactly one document is accepted: a trailing "---" already opens a second, empty one. The root
  // may be a list or a scalar. A repeated key takes its last value as a whole, so {x: 1} is
  // replaced by [2] and not merged. "<<" is an ordinary key, and a list or mapping cannot be a
  // key.
  const std::vector<Caso> casos = {
      {"", "none"},
      {"# only a comment\n", "none"},
      {"a: 1\n---\nb: 2\n", "none"},
      {"a: 1\n---\n", "none"},
      {"---\na: 1\n...\n", R"({"a":1})"},
      {"a: [1,\n", "none"},
      {"a: 1\n b: 2\n", "none"},
      {"- 1\n- x\n", R"([1,"x"])"},
      {"42\n", "42"},
      {"a: 1\na: 2\n", R"({"a":2})"},
      {"a: {x: 1}\nb: 0\na: [2]\n", R"({"a":[2],"b":0})"},
      // keys are text as written
      {"1: a\ntrue: b\n~: c\n'q': d\n0x10: e\n\"\": f\n",
       R"({"":"f","0x10":"e","1":"a","q":"d","true":"b","~":"c"})"},
      {"? [a]\n: 1\n", "none"},
      {"{a: 1}: 2\n", "none"},
      {"a: &x {p: 1}\nb:\n  <<: *x\n  q: 2\n", R"({"a":{"p":1},"b":{"<<":{"p":1},"q":2}})"},
  };
  for (const auto& c : casos) EXPECT_EQ(converter(c.entrada), c.esperado) << c.entrada;
}

TEST(YamlParaJson, Aliases) {
  // An alias takes the latest anchor defined before it, so *x gives 2 once x is redefined. An
  // unknown name, an alias inside the node it refers to, and an alias to a list used as a key each
  // fail the document.
  const std::vector<Caso> casos = {
      {"a: &x {p: [1, 2]}\nb: *x\n", R"({"a":{"p":[1,2]},"b":{"p":[1,2]}})"},
      // as a key an alias gives the anchored scalar's text; as a value, its value
      {"a: &n 0x10\nb: *n\n*n : k\n", R"({"0x10":"k","a":16,"b":16})"},
      {"&k 7: a\nb: *k\n", R"({"7":"a","b":7})"},
      {"a: &x 1\nb: &x 2\nc: *x\n", R"({"a":1,"b":2,"c":2})"},
      {"a: &c [1]\n*c : 1\n", "none"},
      {"a: *nada\n", "none"},
      {"a: &r [1, *r]\n", "none"},
  };
  for (const auto& c : casos) EXPECT_EQ(converter(c.entrada), c.esperado) << c.entrada;
}

TEST(YamlParaJson, ProfundidadeMaxima) {
  // aninhar(3) gives "[[[]]]", so the argument is the nesting depth.
  const auto aninhar = [](int niveis) { return repetir("[", niveis) + repetir("]", niveis); };
  // The limit is 128 nested lists or mappings. In the alias cases the top mapping, one list and
  // 126 copied levels make 128; the second list makes 129.
  struct {
    std::string yaml;
    bool aceito;
  } casos[] = {
      {"a: " + aninhar(127) + "\n", true},  // 128 levels with the top mapping
      {"a: " + aninhar(128) + "\n", false},
      {aninhar(128) + "\n", true},
      {aninhar(129) + "\n", false},
      // a copy nests as deep as what it copies
      {"a: &x " + aninhar(126) + "\nb: [*x]\n", true},
      {"a: &x " + aninhar(126) + "\nb: [[*x]]\n", false},
  };
  for (const auto& c : casos) EXPECT_EQ(dados::yaml_para_json(c.yaml).has_value(), c.aceito) << c.yaml;
}

TEST(YamlParaJson, LimiteDeExpansoes) {
  // A flat copy is one expansion, however large the copied node: 250 aliases
  // of a list of 250 items (508 events) stay far within the limit.
  std::string plano = "a: &x [" + repetir("1,", 249) + "1]\nb: [" + repetir("*x,", 249) + "*x]\n";
  // The expansion count must go by aliases and not by copied items: b holds 250 aliases but 62,500
  // copied numbers.
  const auto p = dados::yaml_para_json(plano);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->at("b").size(), 250u);
  EXPECT_EQ(p->at("b").back().size(), 250u);

  // Aliases inside a copied node expand again with each copy.
  // a: &a [1]; b: &b 199 aliases of a; c: m aliases of b.
  // Events: 12 + 199 + m; expansions: 199 + m * 200.
  const auto documento = [](int m) {
    // The last alias is written apart to avoid a trailing comma, so 198 repeats give 199 aliases,
    // and m must be at least 1.
    return "a: &a [1]\nb: &b [" + repetir("*a,", 198) + "*a]\nc: [" + repetir("*b,", m - 1) + "*b]\n";
  };
  // The limit grows with the document, by 100 expansions for each event. Here 12 + 199 + 209 = 420
  // events allow 42,000, and 199 + 209 * 200 = 41,999 are used. One more alias of b adds 200
  // expansions but only 100 to the limit.
  const auto no_limite = dados::yaml_para_json(documento(209));  // 41,999 of 42,000
  ASSERT_TRUE(no_limite.has_value());
  EXPECT_EQ(no_limite->at("c").size(), 209u);
  EXPECT_EQ(no_limite->at("c").back().size(), 199u);
  EXPECT_FALSE(dados::yaml_para_json(documento(210)).has_value());  // 42,199 of 42,100
}

TEST(YamlParaJson, BombaDeAliasesFalhaDepressa) {
  std::string risos = "a: &a [lol,lol,lol,lol,lol,lol,lol,lol,lol,lol]\n";
  // Each list holds ten aliases of the one before, so its expanded size is ten times larger; the
  // first line built is "b: &b [*a,*a,...]".
  for (char c = 'b'; c <= 'j'; ++c) {
    risos += std::string(1, c) + ": &" + c + " [";
    // The cast is needed because c - 1 is an int, which cannot be appended to a string with +.
    for (int i = 0; i < 10; ++i) risos += std::string(i ? "," : "") + "*" + static_cast<char>(c - 1);
    risos += "]\n";
  }
  std::string dobro = "l0: &l0 [x, x]\n";  // 2^100 copies: the count must not wrap around
  // Each line names the previous list twice and so doubles the expanded size, while the text grows
  // by only one short line.
  for (int i = 1; i <= 100; ++i) {
    const std::string n = std::to_string(i), ant = std::to_string(i - 1);
    dobro += "l" + n + ": &l" + n + " [*l" + ant + ", *l" + ant + "]\n";
  }
  const auto inicio = std::chrono::steady_clock::now();
  EXPECT_FALSE(dados::yaml_para_json(risos).has_value());
  EXPECT_FALSE(dados::yaml_para_json(dobro).has_value());
  // Milliseconds when the count stops it; expanding either (10^9 nodes, 2^100)
  // would never end.
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(10));
}

// ---------------------------------------------------------------- ler_config

// A data folder and a resource folder whose apps.yml says cols 9.
struct Pastas {
  teste::PastaDados dados;
  teste::PastaTemporaria recursos;
  // The shipped copy says cols 9 and the default tree cols 6, so a result shows which of the two
  // was used. The struct does not reset the resource folder when it is destroyed.
  Pastas() {
    teste::escrever(recursos / "apps.yml", "cols: 9\n");
    plataforma::definir_pasta_recursos(recursos.caminho());
  }
};

// The resource copy is used only when apps.yml is absent, and a dangling link counts as absent. A
// file that exists but cannot be used, or whose root is not a mapping, gives the default tree
// instead.
TEST(LerConfig, ArquivoDaPastaDeDados) {
  // The bytes are captured by copy because the parameter is gone by the time the returned function
  // runs.
  const auto conteudo = [](std::string bytes) {
    return [bytes](const fs::path& p) { teste::escrever(p, bytes); };
  };
  // In the byte-order mark case the literal is split before "cols" because the c would otherwise
  // be read as another hex digit of \xBF.
  const struct {
    const char* nome;
    std::function<void(const fs::path&)> preparar;
    std::string esperado;
  } casos[] = {
      {"absent", [](const fs::path&) {}, R"({"cols":9})"},
      {"dangling link", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "nada", p); },
       R"({"cols":9})"},
      {"empty", conteudo(""), PADRAO},
      {"comments only", conteudo("# nothing\n"), PADRAO},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, PADRAO},
      {"invalid UTF-8", conteudo("cols: 8\nname: \xFF\n"), PADRAO},
      {"invalid YAML", conteudo("cols: [8\n"), PADRAO},
      {"list", conteudo("- cols\n"), PADRAO},
      {"text", conteudo("cols\n"), PADRAO},
      {"null", conteudo("~\n"), PADRAO},
      {"integer past 64 bits", conteudo("cols: 18446744073709551616\n"), PADRAO},
      {"local tag", conteudo("cols: !x 8\n"), PADRAO},
      {"not merged with defaults", conteudo("cols: 8\n"), R"({"cols":8})"},
      {"byte-order mark", conteudo("\xEF\xBB\xBF" "cols: 7\n"), R"({"cols":7})"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // Fresh folders for each case keep a file, link or folder left by one from reaching the next.
    Pastas pastas;
    c.preparar(pastas.dados / "apps.yml");
    EXPECT_EQ(texto::json_compacto(dados::ler_config()), c.esperado);
  }
}

// Both a resource folder without apps.yml and no resource folder at all end in the default tree.
TEST(LerConfig, SemCopiaNosRecursosUsaPadrao) {
  Pastas pastas;
  fs::remove(pastas.recursos / "apps.yml");
  EXPECT_EQ(texto::json_compacto(dados::ler_config()), PADRAO);
  plataforma::definir_pasta_recursos(std::nullopt);
  EXPECT_EQ(texto::json_compacto(dados::ler_config()), PADRAO);
}

// The second write must show at once, so the result of ler_config cannot be cached between calls.
TEST(LerConfig, LeDeNovoACadaChamada) {
  Pastas pastas;
  teste::escrever(pastas.dados / "apps.yml", "cols: 4\n");
  EXPECT_EQ(texto::json_compacto(dados::ler_config()), R"({"cols":4})");
  teste::escrever(pastas.dados / "apps.yml", "cols: 5\n");
  EXPECT_EQ(texto::json_compacto(dados::ler_config()), R"({"cols":5})");
}

TEST(LerConfig, ArquivoDistribuido) {
  teste::PastaDados pasta;
  plataforma::definir_pasta_recursos(fs::path(LUMERIDE_FIXTURES) / ".." / ".." / "resources");
  const auto c = dados::ler_config();
  ASSERT_TRUE(c.contains("store")) << c;  // not the default tree
  // These four values and the empty tiles equal those of the default tree, so they alone would not
  // show that the file was read.
  EXPECT_EQ(c.at("cols"), 6);
  EXPECT_EQ(c.at("rows"), 3);
  EXPECT_EQ(c.at("unit"), 96);
  EXPECT_EQ(c.at("gap"), 14);
  EXPECT_EQ(c.at("tiles"), dados::json::array());
  EXPECT_EQ(c.at("store"), "store");
  EXPECT_EQ(c.at("targets").at("local").at("kind"), "local");
  EXPECT_TRUE(c.at("apps").is_object());
  EXPECT_EQ(texto::json_compacto(c.at("viewport")), R"({"dwellMs":250,"maxLive":6,"maxLoading":2})");
  EXPECT_FALSE(c.contains("hub"));
  EXPECT_FALSE(c.contains("brain"));
}

// ---------------------------------------------------------------- preferencias

#define BLOCO_A R"({"app":"a","col":0,"color":null,"h":1,"icon":"","label":"","row":0,"w":2})"

TEST(Preferencias, EscolhasSalvasDoLauncher) {
  // The tiles hold one usable entry with an unknown key and one bare string. Even without
  // launcher.json the first is filled out to its full set of fields and loses "extra", and the
  // second is dropped.
  const std::string apps =
      "cols: 6\ntiles: [{app: a, w: 2, extra: 1}, a]\nhiddenApps: [x]\nlauncherTheme: claro\n"
      "hub: {url: 'http://h', token: s1}\nbrain: {url: 'http://b', token: s2}\n";
  const std::string base =
      R"({"brain":{"url":"http://b"},"cols":6,"hiddenApps":["x"],"hub":{"url":"http://h"},)"
      R"("launcherTheme":"claro","tiles":[)" BLOCO_A R"(]})";
  // Arrays from launcher.json replace the configured ones whole, and its "theme" is stored as
  // launcherTheme. A value of the wrong type leaves the configured one in place, and "version" is
  // not passed on. In the bad tiles case only the entry with a text app survives, with w set to 4,
  // col -1 raised to 0 and z removed. Token removal applies to objects, so a hub that is plain
  // text stays.
  const struct {
    const char* nome;
    std::string apps;
    std::optional<std::string> launcher;
    std::string esperado;
  } casos[] = {
      {"no launcher.json", apps, std::nullopt, base},
      {"arrays and theme replace",
       apps,
       R"({"tiles":[{"id":"t"}],"hiddenSessions":["s"],"hiddenApps":[],"theme":"../odd","version":2})",
       R"({"brain":{"url":"http://b"},"cols":6,"hiddenApps":[],"hiddenSessions":["s"],)"
       R"("hub":{"url":"http://h"},"launcherTheme":"../odd","tiles":[]})"},
      // tiles pass the rules of a save: a bad one is corrected or dropped, never the rest
      {"bad tiles",
       apps,
       R"({"tiles":[null,{"app":7},"x",{"app":"b","w":"9","color":"#ABCD","col":-1,"z":1}]})",
       R"({"brain":{"url":"http://b"},"cols":6,"hiddenApps":["x"],"hub":{"url":"http://h"},)"
       R"("launcherTheme":"claro","tiles":[{"app":"b","col":0,"color":"#ABCD","h":1,"icon":"","label":"","row":0,"w":4}]})"},
      {"other types ignored", apps, R"({"tiles":{"a":1},"hiddenApps":"y","theme":5})", base},
      {"not an object", apps, "[1]", base},
      {"unparsable", apps, "{", base},
      {"array replaces any type", "tiles: 5\n", R"({"tiles":[1]})", R"({"tiles":[]})"},
      {"over the default tree", "", R"({"theme":"t"})",
       R"({"cols":6,"gap":14,"launcherTheme":"t","rows":3,"tiles":[],"unit":96})"},
      {"hub and brain not objects", "hub: token\nbrain: [token]\n", std::nullopt,
       R"({"brain":["token"],"hub":"token"})"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Pastas pastas;
    teste::escrever(pastas.dados / "apps.yml", c.apps);
    if (c.launcher) teste::escrever(pastas.dados / "launcher.json", *c.launcher);
    EXPECT_EQ(texto::json_compacto(dados::preferencias()), c.esperado);
  }
}

// The tokens are removed from the result of preferencias alone; ler_config must still return them
// to its callers.
TEST(Preferencias, TokensSaemSoDasPreferencias) {
  Pastas pastas;
  teste::escrever(pastas.dados / "apps.yml",
                  "hub: {url: 'http://h', token: s1}\nbrain: {url: 'http://b', token: s2}\n");
  EXPECT_EQ(texto::json_compacto(dados::preferencias()),
            R"({"brain":{"url":"http://b"},"hub":{"url":"http://h"}})");
  const auto config = dados::ler_config();
  EXPECT_EQ(config.at("hub").at("token"), "s1");
  EXPECT_EQ(config.at("brain").at("token"), "s2");
}

}  // namespace
