/*
 * Checks reading JSON files and replacing files through a temporary one. Reading yields no value
 * for a missing, malformed or too deeply nested file. Writing puts the bytes into a neighbouring
 * .tmp file and renames it over the target, so the tests look at both paths after success and
 * after failure. The last test has several threads write to one target.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>
#include <vector>

#include "ambiente.h"
#include "dados.h"
#include "resultado_teste.h"

namespace {

using dados::json;
const std::string BOM = "\xEF\xBB\xBF";

TEST(LerJson, TabelaDeConteudos) {
  teste::PastaTemporaria pasta;
  // Leading byte-order marks are skipped however many there are, and only white space may follow
  // the value. Nesting stops at 128 levels, as in the YAML conversion. Numbers up to 2^64 - 1 stay
  // exact.
  struct Caso { std::string bytes; std::optional<std::string> esperado; } casos[] = {
      {BOM + BOM + BOM + "{\"a\":1}", "{\"a\":1}"},
      {" " + BOM + "{}", std::nullopt},  // a mark after white space is not skipped
      {"{}\n\n\r\n\t ", "{}"},
      {"{} x", std::nullopt},
      {"", std::nullopt},
      {"  \n", std::nullopt},
      {"\xFF\xFE{\0}\0", std::nullopt},  // UTF-16
      {"42", "42"},
      {"{\"a\":\"\xFF\"}", std::nullopt},  // not UTF-8
      {std::string(128, '[') + std::string(128, ']'), std::string(128, '[') + std::string(128, ']')},
      {std::string(129, '[') + std::string(129, ']'), std::nullopt},
      {"{\"b\":2,\"a\":[1,-2,18446744073709551615,1.5]}", "{\"a\":[1,-2,18446744073709551615,1.5],\"b\":2}"},
  };
  for (const auto& c : casos) {
    teste::escrever(pasta / "f.json", c.bytes);
    const auto lido = dados::ler_json(pasta / "f.json");
    if (!c.esperado) {
      EXPECT_FALSE(lido.has_value()) << c.bytes;
    } else {
      ASSERT_TRUE(lido.has_value()) << c.bytes;
      // dump writes keys in sorted order, so "b" before "a" in the file comes out reversed.
      EXPECT_EQ(lido->dump(), *c.esperado);
    }
  }
  EXPECT_FALSE(dados::ler_json(pasta / "nao-existe.json").has_value());
  EXPECT_FALSE(dados::ler_json(pasta.caminho()).has_value());  // a folder
}

TEST(GravarAtomico, CaminhoTemporario) {
  // Only the last extension is replaced, so a.b.c gives a.b.tmp. A leading dot starts a name and
  // not an extension, so .oculto gains the suffix. The path stays in the target's folder, which
  // the rename relies on.
  struct Caso { const char* alvo; const char* tmp; } casos[] = {
      {"/d/layout.json", "/d/layout.tmp"},
      {"/d/historico-clipboard.json", "/d/historico-clipboard.tmp"},
      {"/d/a.b.c", "/d/a.b.tmp"},
      {"/d/token", "/d/token.tmp"},
      {"/d/nome.", "/d/nome.tmp"},
      {"/d/.oculto", "/d/.oculto.tmp"},
  };
  for (const auto& c : casos) EXPECT_EQ(dados::caminho_temporario(c.alvo).string(), c.tmp);
}

TEST(GravarAtomico, SubstituiSemDeixarTemporario) {
  teste::PastaTemporaria pasta;
  const auto alvo = pasta / "layout.json";
  teste::escrever(alvo, "velho");
  EXPECT_EQ(teste::erro_de(dados::gravar_atomico(alvo, "{\"novo\":true}")), std::nullopt);
  EXPECT_EQ(teste::ler(alvo), "{\"novo\":true}");
  EXPECT_FALSE(std::filesystem::exists(pasta / "layout.tmp"));

  // Empty content is a valid write and must leave a file of zero bytes.
  EXPECT_EQ(teste::erro_de(dados::gravar_atomico(pasta / "vazio", "")), std::nullopt);
  EXPECT_EQ(std::filesystem::file_size(pasta / "vazio"), 0u);

  struct stat st;
  ASSERT_EQ(::stat(alvo.c_str(), &st), 0);
  // The mask drops the file type bits, leaving read and write for the owner only. The rename
  // brings in a new file, so the mode of the replaced one does not carry over.
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // may hold a token
}

TEST(GravarAtomico, RenomeacaoFalhaGuardaAlvoEDeixaTemporario) {
  teste::PastaTemporaria pasta;
  // A non-empty folder in the target's place cannot be renamed over.
  const auto alvo = pasta / "layout.json";
  // Writing a file beneath the target's path makes the target itself a folder.
  teste::escrever(alvo / "dentro", "antigo");
  const auto gravado = dados::gravar_atomico(alvo, "novos bytes");
  ASSERT_FALSE(gravado);
  EXPECT_NE(gravado.erro().find("os error"), std::string::npos) << gravado.erro();
  EXPECT_EQ(teste::ler(alvo / "dentro"), "antigo");
  EXPECT_EQ(teste::ler(pasta / "layout.tmp"), "novos bytes");
}

TEST(GravarAtomico, EscritaFalhaDevolveTexto) {
  const auto gravado = dados::gravar_atomico("/nao/existe/pasta/x.json", "{}");
  ASSERT_FALSE(gravado);
  // Error 2 is ENOENT: the parent folder is not created on the way.
  EXPECT_NE(gravado.erro().find("(os error 2)"), std::string::npos) << gravado.erro();
}

// The eight writers share one target and therefore one temporary path, launcher.tmp, so
// gravar_atomico must keep simultaneous calls apart.
TEST(GravarAtomico, EscritoresSimultaneosNaoMisturamBytes) {
  teste::PastaTemporaria pasta;
  const auto alvo = pasta / "launcher.json";
  std::vector<std::thread> threads;
  for (char c = 'a'; c < 'a' + 8; ++c)
    threads.emplace_back([&, c] {
      // Each thread fills its 256 KiB with its own letter, so c is captured by copy while the loop
      // moves on.
      const std::string bytes(256 * 1024, c);
      for (int i = 0; i < 10; ++i) ASSERT_EQ(teste::erro_de(dados::gravar_atomico(alvo, bytes)), std::nullopt);
    });
  for (auto& t : threads) t.join();
  const std::string fim = teste::ler(alvo);
  ASSERT_EQ(fim.size(), 256u * 1024);
  // Whichever writer came last, the file must hold a single letter throughout.
  EXPECT_EQ(fim.find_first_not_of(fim[0]), std::string::npos) << "bytes of two writers mixed";
}

}  // namespace
