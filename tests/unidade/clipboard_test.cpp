// The clipboard history with a fake clipboard: what the watcher records, the
// file it writes (read back with the tests' own OpenSSL code), the files it
// accepts, and the five commands.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <regex>
#include <thread>

#include "ambiente.h"
#include "app_falsa.h"
#include "cifra_teste.h"
#include "clipboard.h"
#include "ponte.h"

using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

teste::Chave32 chave_fixa() {
  teste::Chave32 k;
  // Bytes 3, 10, 17 up to 220, so no value wraps; the same key on each call lets the fixture
  // decrypt what the state wrote.
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<unsigned char>(7 * i + 3);
  return k;
}

// 24000 characters of two bytes each.
std::string cedilhas(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += "ç";
  return s;
}

// A history on a file of its own, opened with the fixed key before each test. copiar plays one
// watcher cycle on the test's thread, so the results can be compared at once: textos_listados asks
// the command and textos_do_arquivo decrypts the file, and both give the newest text first.
class Historico : public testing::Test {
 protected:
  void SetUp() override { abrir(); }

  // The cell keeps its first content, so a second call in the same test would go on with the state
  // SetUp opened.
  void abrir(std::optional<teste::Chave32> k = chave_fixa()) {
    estado = &app.clipboard_.preencher(clipboard::Estado::carregar(k, caminho, k ? "secret-service" : "unavailable"));
  }

  // The texts of the file, newest first, decrypted here.
  std::vector<std::string> textos_do_arquivo() {
    std::vector<std::string> r;
    const json j = json::parse(teste::ler(caminho));
    for (const auto& e : j.at("entries")) {
      const auto t = teste::decifrar(chave_fixa(), e.at("data").get<std::string>());
      r.push_back(t ? *t : "<nao decifra>");
    }
    return r;
  }

  std::vector<std::string> textos_listados() {
    std::vector<std::string> r;
    for (const auto& e : ponte::clipboard_listar(app, lib::Args(sem_args)).valor) r.push_back(e.at("text"));
    return r;
  }

  // Puts a text on the fake clipboard and lets the watcher look once; no value stands for a
  // clipboard without text.
  void copiar(std::optional<std::string> t) {
    app.area = std::move(t);
    clipboard::ciclo(app, *estado);
  }

  lib::json chamar(lib::Resposta (*c)(lib::App&, const lib::Args&), json args = json::object()) {
    const auto r = c(app, lib::Args(args));
    EXPECT_EQ(r.forma, lib::Resposta::Forma::resolvida);
    return r.valor;
  }

  // The order matters: caminho is built from pasta, and estado points to what the cell in app
  // holds.
  teste::PastaTemporaria pasta;
  fs::path caminho = pasta / "historico-clipboard.json";
  teste::AppFalsa app;
  clipboard::Estado* estado = nullptr;
  json sem_args = json::object();
};

TEST_F(Historico, OVigiaGravaSoTextoNovo) {
  app.area = "ja estava";
  // Takes what is on the clipboard now as seen, which is why the first step below records nothing.
  clipboard::comecar_vigia(app, *estado);

  struct Passo {
    std::optional<std::string> na_area;
    std::vector<std::string> depois;  // newest first
  };
  // One character over the limit. The limit counts characters, not bytes: 24000 cedillas take
  // 48000 bytes and are still recorded.
  const std::string grande = std::string(24001, 'x');
  const std::vector<Passo> passos = {
      {"ja estava", {}},  // on the clipboard before the watcher started
      {"A", {"A"}},
      {"A", {"A"}},                 // the same text twice in a row
      {std::nullopt, {"A"}},        // no text (an image, say)
      {"", {"A"}},                  // empty text
      {"B", {"B", "A"}},
      {"A", {"A", "B", "A"}},       // equal to an older entry: recorded again
      {grande, {"A", "B", "A"}},    // 24001 characters
      {cedilhas(24000), {cedilhas(24000), "A", "B", "A"}},  // 24000 characters, 48000 bytes
  };
  // The steps build on each other: each list holds what the earlier steps left, so a step moved or
  // removed changes the lists expected after it.
  for (std::size_t i = 0; i < passos.size(); ++i) {
    copiar(passos[i].na_area);
    EXPECT_EQ(textos_listados(), passos[i].depois) << "passo " << i;
  }
  EXPECT_EQ(textos_do_arquivo(), passos.back().depois);

  // The file: compact, keys in this order, ids of the time and a random number.
  const std::string bytes = teste::ler(caminho);
  // Compared as raw text, since a parsed json object would sort its keys and hide their order.
  EXPECT_TRUE(bytes.starts_with(R"({"version":1,"encryption":"aes-256-gcm","entries":[{"id":")")) << bytes.substr(0, 80);
  EXPECT_EQ(bytes.find_first_of(" \n"), std::string::npos);
  const auto agora = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  const auto ordenado = nlohmann::ordered_json::parse(bytes);
  for (const auto& e : ordenado.at("entries")) {
    const auto at = e.at("at").get<std::uint64_t>();
    // The subtraction is unsigned: a time later than now would wrap to a huge number and fail as
    // well.
    EXPECT_LE(agora - at, 60'000u);
    std::smatch m;
    const std::string id = e.at("id");
    ASSERT_TRUE(std::regex_match(id, m, std::regex("([0-9a-f]+)-([0-9a-f]+)"))) << id;
    EXPECT_EQ(std::stoull(m[1].str(), nullptr, 16), at);
    // Neither half is padded with zeros; the random half may be a lone 0.
    EXPECT_NE(m[1].str()[0], '0');
    EXPECT_TRUE(m[2].str() == "0" || m[2].str()[0] != '0') << id;
    std::vector<std::string> chaves;
    for (auto it = e.begin(); it != e.end(); ++it) chaves.push_back(it.key());
    EXPECT_EQ(chaves, (std::vector<std::string>{"id", "at", "data"}));
  }
  // Each entry has its own nonce: two equal texts give different data.
  const json entradas = json::parse(bytes).at("entries");
  // Both are the text "A": the file holds the cedillas, A, B, A at positions 0 to 3.
  EXPECT_NE(entradas[1].at("data"), entradas[3].at("data"));
}

TEST_F(Historico, OitentaEntradasNoMaximo) {
  // One text more than fits, so t1, the oldest, is pushed out and t2 becomes the last.
  for (int i = 1; i <= 81; ++i) copiar("t" + std::to_string(i));
  const auto textos = textos_do_arquivo();
  ASSERT_EQ(textos.size(), 80u);
  EXPECT_EQ(textos.front(), "t81");
  EXPECT_EQ(textos.back(), "t2");

  // A file of 100 entries loads as its first 80 (which need not decrypt).
  json lista = json::array();
  // "AAAA" decodes to three bytes, too short for a nonce and a tag. The entries still count in
  // entradas, but listar leaves them out.
  for (int i = 0; i < 100; ++i) lista.push_back({{"id", "e" + std::to_string(i)}, {"at", i}, {"data", "AAAA"}});
  teste::escrever(pasta / "cem.json", json{{"version", 1}, {"encryption", "aes-256-gcm"}, {"entries", lista}}.dump());
  const auto cem = clipboard::Estado::carregar(chave_fixa(), pasta / "cem.json", "secret-service");
  const auto lidas = cem->entradas();
  ASSERT_EQ(lidas.size(), 80u);
  EXPECT_EQ(lidas.front().id, "e0");
  EXPECT_EQ(lidas.back().id, "e79");
  EXPECT_EQ(cem->listar(), json::array());
}

// Each case goes through ler_arquivo, for what is parsed and skipped, and through
// Estado::carregar, for what happens to the file. A wrong header or a repeated top-level key
// rejects the whole; a bad entry is only counted in ignoradas, as with the values 7, "x" and null,
// which cost three and leave the good one.
TEST(HistoricoArquivo, QuaisArquivosSaoLidos) {
  const std::string e1 = R"({"id":"a-1","at":10,"data":"x"})";
  const std::string cabeca = R"({"version":1,"encryption":"aes-256-gcm","entries":[)";
  struct Caso {
    const char* nome;
    std::string bytes;
    std::optional<std::size_t> entradas;  // none: not the history, set aside
    std::size_t ignoradas = 0;
  };
  const std::vector<Caso> casos = {
      {"o que o programa escreve", cabeca + e1 + "]}", 1},
      {"chaves em outra ordem e chaves a mais",
       R"({"entries":[{"data":"x","extra":[1,{"id":2}],"at":10,"id":"a-1"}],"nota":{"version":9},"encryption":"aes-256-gcm","version":1})",
       1},
      {"o arquivo como lista", R"([1,"aes-256-gcm",[["a-1",10,"x"],)" + e1 + "]]", 2},
      {"version 2", R"({"version":2,"encryption":"aes-256-gcm","entries":[)" + e1 + "]}", std::nullopt},
      {"encryption em maiusculas", R"({"version":1,"encryption":"AES-256-GCM","entries":[)" + e1 + "]}", std::nullopt},
      {"version 1.0", R"({"version":1.0,"encryption":"aes-256-gcm","entries":[)" + e1 + "]}", std::nullopt},
      {"sem entries", R"({"version":1,"encryption":"aes-256-gcm"})", std::nullopt},
      {"chave repetida no arquivo", R"({"version":1,"version":1,"encryption":"aes-256-gcm","entries":[]})", std::nullopt},
      {"lista curta", R"([1,"aes-256-gcm"])", std::nullopt},
      {"nao e JSON", "{version: 1}", std::nullopt},
      // A malformed entry costs only itself.
      {"chave repetida numa entrada", cabeca + e1 + R"(,{"id":"a","id":"b","at":1,"data":"x"}]})", 1, 1},
      {"at negativo entre tres boas", cabeca + e1 + R"(,{"id":"a","at":-1,"data":"x"},)" + e1 + "," + e1 + "]}", 3, 1},
      {"entrada sem data", cabeca + R"({"id":"a","at":1},)" + e1 + "]}", 1, 1},
      {"entrada que nao e objeto", cabeca + R"(7,"x",null,)" + e1 + "]}", 1, 3},
      {"entrada funda demais", cabeca + e1 + "," + std::string(200, '[') + std::string(200, ']') + "]}", 1, 1},
  };
  for (const auto& c : casos) {
    // A new folder for each case, so the count of files set aside below concerns this case alone.
    teste::PastaDados pasta;
    const auto lido = clipboard::ler_arquivo(c.bytes);
    ASSERT_EQ(lido.has_value(), c.entradas.has_value()) << c.nome;
    if (lido) {
      EXPECT_EQ(lido->entradas.size(), *c.entradas) << c.nome;
      EXPECT_EQ(lido->ignoradas, c.ignoradas) << c.nome;
    }
    const auto arquivo = pasta / "h.json";
    teste::escrever(arquivo, c.bytes);
    // A file that is not the history still gives a state, with no entries, rather than an error.
    EXPECT_EQ(clipboard::Estado::carregar(chave_fixa(), arquivo, "secret-service")->entradas().size(),
              c.entradas.value_or(0))
        << c.nome;
    if (c.entradas) {
      EXPECT_EQ(teste::ler(arquivo), c.bytes) << "loading never rewrites: " << c.nome;
      continue;
    }
    // Not the history: its bytes are kept beside, where no save reaches them.
    EXPECT_FALSE(std::filesystem::exists(arquivo)) << c.nome;
    std::vector<std::filesystem::path> guardados;
    for (const auto& e : std::filesystem::directory_iterator(pasta.caminho()))
      if (e.path().filename().string().starts_with("h-ilegivel-")) guardados.push_back(e.path());
    ASSERT_EQ(guardados.size(), 1u) << c.nome;
    EXPECT_EQ(teste::ler(guardados[0]), c.bytes) << c.nome;
  }
  // Index 2 is the case written as a list, so the table's order matters here. Its first entry is
  // positional, id, at, data, and must give the same fields as an object.
  const auto duas = clipboard::ler_arquivo(casos[2].bytes);
  ASSERT_TRUE(duas);
  EXPECT_EQ(duas->entradas[0], (clipboard::Entrada{"a-1", 10, "x"}));
}

TEST_F(Historico, Comandos) {
  // Written by the program: recorded by the next cycle, at the front.
  copiar("primeiro");
  EXPECT_EQ(chamar(ponte::clipboard_escrever, {{"texto", "escrito"}}), true);
  EXPECT_EQ(app.area, "escrito");
  clipboard::ciclo(app, *estado);
  EXPECT_EQ(textos_listados(), (std::vector<std::string>{"escrito", "primeiro"}));

  // Put back: on the clipboard, and not recorded again.
  const json lista = chamar(ponte::clipboard_listar);
  // The members are at, id and text: the encrypted data stays out of the answer.
  EXPECT_EQ(lista[1].size(), 3u);
  EXPECT_EQ(chamar(ponte::clipboard_restaurar, {{"id", lista[1].at("id")}}), true);
  EXPECT_EQ(app.area, "primeiro");
  // Restoring has marked the text as seen; without that this cycle would put a second "primeiro"
  // in front.
  clipboard::ciclo(app, *estado);
  EXPECT_EQ(textos_listados(), (std::vector<std::string>{"escrito", "primeiro"}));
  EXPECT_EQ(chamar(ponte::clipboard_restaurar, {{"id", "nao-ha"}}), false);

  // A clipboard that refuses the write.
  app.escrita_ok = false;
  EXPECT_EQ(chamar(ponte::clipboard_escrever, {{"texto", "x"}}), false);
  EXPECT_EQ(chamar(ponte::clipboard_restaurar, {{"id", lista[0].at("id")}}), false);
  app.escrita_ok = true;

  // Cleared: nothing listed, and what is on the clipboard is not recorded again.
  app.area = "na area ao limpar";
  // No cycle has looked at this text yet, so the command itself has to mark it as seen.
  EXPECT_EQ(chamar(ponte::clipboard_limpar), true);
  EXPECT_EQ(chamar(ponte::clipboard_listar), json::array());
  EXPECT_EQ(json::parse(teste::ler(caminho)).at("entries"), json::array());
  clipboard::ciclo(app, *estado);
  EXPECT_EQ(chamar(ponte::clipboard_listar), json::array());
  copiar("depois");
  EXPECT_EQ(textos_listados(), std::vector<std::string>{"depois"});
  EXPECT_EQ(chamar(ponte::clipboard_info), (json{{"available", true}, {"backend", "secret-service"}}));
}

// Without the fixture, so that the cell starts empty. The commands must answer in that state, and
// again once it holds a history with no key; writing to the clipboard needs neither.
TEST(HistoricoVazio, AntesDoCofreESemChave) {
  teste::PastaTemporaria pasta;
  teste::AppFalsa app;
  const json nada = json::object();
  auto chamar = [&](auto c, json a = json::object()) { return c(app, lib::Args(a)).valor; };
  app.area = "x";

  // Before the watcher fills the state.
  EXPECT_EQ(chamar(ponte::clipboard_info), (json{{"available", false}, {"backend", "aguardando o cofre"}}));
  EXPECT_EQ(chamar(ponte::clipboard_listar), json::array());
  EXPECT_EQ(chamar(ponte::clipboard_restaurar, {{"id", "a"}}), false);
  EXPECT_EQ(chamar(ponte::clipboard_limpar), false);
  EXPECT_EQ(chamar(ponte::clipboard_escrever, {{"texto", "y"}}), true);
  EXPECT_EQ(app.area, "y");

  // Without a key: unavailable; clearing still writes an empty history.
  teste::escrever(pasta / "h.json", R"({"version":1,"encryption":"aes-256-gcm","entries":[{"id":"a","at":1,"data":"x"}]})");
  auto& e = app.clipboard_.preencher(clipboard::Estado::carregar(std::nullopt, pasta / "h.json", "unavailable"));
  EXPECT_EQ(chamar(ponte::clipboard_info), (json{{"available", false}, {"backend", "unavailable"}}));
  // No key, nothing to encrypt with: the text is refused, not stored in the clear.
  EXPECT_FALSE(e.registrar("novo"));
  EXPECT_EQ(chamar(ponte::clipboard_listar), json::array());
  EXPECT_EQ(chamar(ponte::clipboard_restaurar, {{"id", "a"}}), false);
  EXPECT_EQ(chamar(ponte::clipboard_limpar), true);
  EXPECT_EQ(teste::ler(pasta / "h.json"), R"({"version":1,"encryption":"aes-256-gcm","entries":[]})");

  // The cell keeps what filled it first.
  auto& outro = app.clipboard_.preencher(clipboard::Estado::carregar(chave_fixa(), pasta / "h.json", "secret-service"));
  EXPECT_EQ(&outro, &e);
  // A watcher whose history is unavailable ends at once.
  clipboard::vigiar(app, pasta / "h.json");
}

// Covers entries the key cannot open: they are left out of the listing but stay in the file
// through the next save. Dropping them there would lose what another key could still read.
TEST_F(Historico, EntradaQueNaoDecifraFicaNaLista) {
  const std::string boa = teste::cifrar(chave_fixa(), "legivel");
  teste::Chave32 outra = chave_fixa();
  outra[0] ^= 1;
  const json arquivo = {{"version", 1},
                        {"encryption", "aes-256-gcm"},
                        {"entries",
                         {{{"id", "b-1"}, {"at", 2}, {"data", teste::cifrar(outra, "de outra chave")}},
                          {{"id", "a-1"}, {"at", 1}, {"data", boa}},
                          {{"id", "c-1"}, {"at", 0}, {"data", "curto"}}}}};
  teste::escrever(caminho, arquivo.dump());
  auto e = clipboard::Estado::carregar(chave_fixa(), caminho, "secret-service");
  EXPECT_EQ(e->listar(), (json::array({{{"at", 1}, {"id", "a-1"}, {"text", "legivel"}}})));
  EXPECT_FALSE(e->decifrar(arquivo["entries"][0]["data"].get<std::string>()));
  EXPECT_TRUE(e->registrar("novo"));
  const auto ids = json::parse(teste::ler(caminho)).at("entries");
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_EQ(ids[1].at("id"), "b-1");
  EXPECT_EQ(ids[3].at("id"), "c-1");
}

// A failed save is undone in memory: a new text does not enter the list, and a clear that cannot
// be written leaves the list as it was and answers false.
TEST_F(Historico, ArquivoQueNaoSeGrava) {
  copiar("antes");
  fs::remove(caminho);
  fs::create_directory(caminho);  // the rename over it fails
  copiar("perdido");
  EXPECT_EQ(textos_listados(), std::vector<std::string>{"antes"});
  EXPECT_EQ(chamar(ponte::clipboard_limpar), false);
  EXPECT_EQ(textos_listados(), std::vector<std::string>{"antes"});

  fs::remove(caminho);
  // Same text as in the failed try, so this cycle skips it even though the file could be written
  // now.
  copiar("perdido");  // it still counts as seen
  EXPECT_EQ(textos_listados(), std::vector<std::string>{"antes"});
  copiar("outro");
  EXPECT_EQ(textos_listados(), (std::vector<std::string>{"outro", "antes"}));
}

// A text read from the clipboard before a clear is not recorded after it,
// and a recording under way never brings the cleared entries back.
TEST_F(Historico, LimparNaoEDesfeitoPorUmaGravacao) {
  copiar("velho");
  // lendo tells that the cycle is inside its read, liberar lets it go on; between the two the
  // clear falls at the exact point under test.
  std::promise<void> lendo, liberar;
  app.ao_ler_clipboard = [&] {
    lendo.set_value();
    liberar.get_future().wait();
  };
  app.area = "lido antes de limpar";
  std::thread vigia([&] { clipboard::ciclo(app, *estado); });
  lendo.get_future().wait();
  ASSERT_TRUE(estado->limpar());
  liberar.set_value();
  vigia.join();
  // Taken out only after the join, as the thread uses it; a second run would also set the same
  // promise twice, which throws.
  app.ao_ler_clipboard = nullptr;
  EXPECT_EQ(estado->listar(), json::array());
  EXPECT_EQ(json::parse(teste::ler(caminho)).at("entries"), json::array());

  // Clears racing a busy recorder: what was there before a clear never returns.
  for (int rodada = 0; rodada < 5; ++rodada) {
    std::atomic<int> iniciados{0};
    std::atomic<bool> parar{false};
    std::thread gravador([&] {
      for (int i = 0; !parar; ++i) {
        // Raised before the recording starts: a value of n means that text n-1 may be under way
        // and the ones before it are done.
        iniciados = i + 1;
        estado->registrar("r" + std::to_string(rodada) + "-" + std::to_string(i));
      }
    });
    while (iniciados < 5) std::this_thread::yield();
    // Read before the clear, so it bounds what was finished by then. With 5 read, r0-4 may still
    // be in progress and may land after the clear, while r0-0 to r0-3 must be gone.
    const int antes = iniciados.load();
    ASSERT_TRUE(estado->limpar());
    parar = true;
    gravador.join();
    for (const auto& e : estado->listar()) {
      const std::string t = e.at("text");
      // Texts left by earlier rounds carry another prefix and must be gone too.
      EXPECT_EQ(t.rfind("r" + std::to_string(rodada) + "-", 0), 0u) << t << " came back after the clear";
      EXPECT_GE(std::stoi(t.substr(t.find('-') + 1)), antes - 1) << t << " came back after the clear";
    }
  }
}

}  // namespace
