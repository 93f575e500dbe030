// The clipboard history's key in a real Secret Service (run through
// tests/ferramentas/com_cofre.sh): a good key, no key, a bad key, and a store
// that cannot give the key. The history file is read back with the tests' own
// OpenSSL code.

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>

#include "ambiente.h"
#include "cifra_teste.h"
#include "clipboard.h"
#include "cofre.h"
#include "resultado_teste.h"

namespace cofre = plataforma::cofre;
using json = nlohmann::json;

namespace {

// The entry these tests prepare and inspect is the one clipboard::abrir_cofre reads its key from.
constexpr const char* USUARIO = "historico-clipboard";

teste::Chave32 chave_de(const std::string& b64) {
  const std::string bytes = teste::de_b64(b64);
  teste::Chave32 k{};
  // EXPECT does not stop the test, so the copy below is bounded by the shorter length and a key of
  // the wrong size cannot run past either buffer.
  EXPECT_EQ(bytes.size(), k.size()) << b64;
  std::copy_n(bytes.begin(), std::min(bytes.size(), k.size()), k.begin());
  return k;
}

std::string bytes_de(const teste::Chave32& k) { return std::string(reinterpret_cast<const char*>(k.data()), k.size()); }

// Reads the file without the clipboard code. An entry that k does not open becomes a marker text,
// so the comparison in the test shows which one failed.
std::vector<std::string> decifrados(const teste::Chave32& k, const std::filesystem::path& arquivo) {
  std::vector<std::string> r;
  const json j = json::parse(teste::ler(arquivo));
  for (const auto& e : j.at("entries"))
    r.push_back(teste::decifrar(k, e.at("data")).value_or("<nao decifra>"));
  return r;
}

// Every entry of this test's service and user, locked or not.
int itens_no_cofre() {
  // Zeroed first, because the attribute list of a schema ends at the first entry without a name.
  SecretSchema esquema{};
  esquema.name = "org.halvex.lumeride.Credencial";
  esquema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  esquema.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
  GError* erro = nullptr;
  // Without SECRET_SEARCH_ALL only one match would come back and a duplicate entry would go
  // unnoticed. The final nullptr ends the attribute list.
  GList* itens = secret_password_search_sync(&esquema, SECRET_SEARCH_ALL, nullptr, &erro, "service",
                                             "org.halvex.lumeride", "user", USUARIO, nullptr);
  if (erro) {
    ADD_FAILURE() << erro->message;
    g_error_free(erro);
    // No real count is negative, so a failed search cannot satisfy the expectation of one entry.
    return -1;
  }
  const int n = static_cast<int>(g_list_length(itens));
  g_list_free_full(itens, g_object_unref);
  return n;
}

class CofreDoHistorico : public testing::Test {
 protected:
  void SetUp() override {
    // Skips before anything is deleted, so running the tests outside the script does not erase the
    // user's own key.
    if (!std::getenv("LUMERIDE_COFRE_DE_TESTE")) GTEST_SKIP() << "needs the throwaway Secret Service of com_cofre.sh";
    // The store outlives each test, so the entry left by the previous one has to go first.
    ASSERT_EQ(teste::erro_de(cofre::apagar(USUARIO)), std::nullopt);
  }
  // Declared before arquivo, whose initializer uses it: members are initialized in the order of
  // their declaration.
  teste::PastaTemporaria pasta;
  std::filesystem::path arquivo = pasta / "historico-clipboard.json";
};

TEST_F(CofreDoHistorico, ChaveGuardadaAbreOHistorico) {
  teste::Chave32 k;
  // The bytes run from 255 down to 224, all different, so a key that was reordered or cut would
  // not decrypt the entry.
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<unsigned char>(255 - i);
  ASSERT_EQ(teste::erro_de(cofre::gravar(USUARIO, teste::b64(bytes_de(k)))), std::nullopt);
  teste::escrever(arquivo, json{{"version", 1},
                                {"encryption", "aes-256-gcm"},
                                {"entries", {{{"id", "1-2"}, {"at", 1}, {"data", teste::cifrar(k, "de antes")}}}}}
                               .dump());

  const auto e = clipboard::abrir_cofre(arquivo);
  EXPECT_TRUE(e->disponivel());
  EXPECT_EQ(e->backend(), "secret-service");
  EXPECT_EQ(e->listar(), json::parse(R"([{"at":1,"id":"1-2","text":"de antes"}])"));
  EXPECT_TRUE(e->registrar("novo ✓"));
  // The newest entry comes first, and the old one still opens with the same key.
  EXPECT_EQ(decifrados(k, arquivo), (std::vector<std::string>{"novo ✓", "de antes"}));
  EXPECT_EQ(cofre::ler(USUARIO).segredo, teste::b64(bytes_de(k)));  // never rewritten
}

TEST_F(CofreDoHistorico, SemChaveCriaUmaNova) {
  const auto e = clipboard::abrir_cofre(arquivo);
  EXPECT_TRUE(e->disponivel());
  EXPECT_EQ(e->backend(), "secret-service");
  const auto lido = cofre::ler(USUARIO);
  ASSERT_TRUE(lido.encontrado());
  // 32 bytes fill 11 groups of three, the last one padded, and each group takes 4 characters: 44.
  EXPECT_EQ(lido.segredo.size(), 44u);
  const teste::Chave32 k = chave_de(lido.segredo);
  EXPECT_TRUE(e->registrar("primeiro"));
  EXPECT_EQ(decifrados(k, arquivo), std::vector<std::string>{"primeiro"});

  // The next start uses the same key.
  const auto de_novo = clipboard::abrir_cofre(arquivo);
  EXPECT_EQ(de_novo->listar().at(0).at("text"), "primeiro");
  EXPECT_EQ(cofre::ler(USUARIO).segredo, lido.segredo);
  // Opening the history a second time found the stored key and added no second entry.
  EXPECT_EQ(itens_no_cofre(), 1);
}

TEST_F(CofreDoHistorico, ChaveRuimDeixaOHistoricoIndisponivelEIntacto) {
  const std::string trinta_e_dois = teste::b64(std::string(32, 'k'));  // 44 characters, one "="
  std::string bits_soltos = trinta_e_dois;
  // The last group holds 2 bytes, 16 bits in three characters of 6 bits, so the final 2 bits must
  // be zero. The letter l stands for 37, binary 100101, which ends in 01.
  bits_soltos[bits_soltos.size() - 2] = 'l';  // the last character's low bits set
  const std::vector<std::string> ruins = {
      teste::b64(std::string(16, 'k')),                       // 16 bytes
      teste::b64(std::string(33, 'k')),                       // 33 bytes
      trinta_e_dois.substr(0, trinta_e_dois.size() - 1),      // "=" left out
      bits_soltos,                                            // stray bits
      "isto nao e base64 nem de longe!!!!!!!!!!!!!!",         // 44 characters, not base64
  };
  // Any text will do: the file must come through all the openings below unchanged.
  teste::escrever(arquivo, "conteudo anterior");
  for (const auto& ruim : ruins) {
    // Writing replaces the value under the same user, which is why the count below stays at one in
    // every round.
    ASSERT_EQ(teste::erro_de(cofre::gravar(USUARIO, ruim)), std::nullopt);
    const auto e = clipboard::abrir_cofre(arquivo);
    EXPECT_FALSE(e->disponivel()) << ruim;
    EXPECT_EQ(e->backend(), "unavailable");
    EXPECT_FALSE(e->registrar("x"));
    EXPECT_EQ(cofre::ler(USUARIO).segredo, ruim);  // left as it was
    EXPECT_EQ(itens_no_cofre(), 1);
  }
  EXPECT_EQ(teste::ler(arquivo), "conteudo anterior");
}

// Last: it leaves the keyring locked. A locked entry reads as a failure of
// the store, not as "no key", so no new key replaces it.
TEST_F(CofreDoHistorico, CofreTrancadoNaoGanhaChaveNova) {
  ASSERT_EQ(teste::erro_de(cofre::gravar(USUARIO, teste::b64(std::string(32, 'z')))), std::nullopt);
  GError* erro = nullptr;
  // The flag loads the collections with the service; the list taken below would otherwise not be
  // filled.
  SecretService* servico = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &erro);
  ASSERT_TRUE(servico) << (erro ? erro->message : "");
  GList* colecoes = secret_service_get_collections(servico);
  // The call returns how many collections were locked; with none locked, the rest of the test
  // would prove nothing.
  ASSERT_GT(secret_service_lock_sync(servico, colecoes, nullptr, nullptr, &erro), 0);
  g_list_free_full(colecoes, g_object_unref);
  g_object_unref(servico);

  const auto lido = cofre::ler(USUARIO);
  EXPECT_EQ(lido.estado, cofre::Leitura::Estado::falha);
  const auto e = clipboard::abrir_cofre(arquivo);
  EXPECT_FALSE(e->disponivel());
  EXPECT_EQ(e->backend(), "unavailable");
  // The search counts locked entries too, so this shows that the old key is still there and that
  // no other was added.
  EXPECT_EQ(itens_no_cofre(), 1);
  EXPECT_FALSE(std::filesystem::exists(arquivo));
}

// Run with a session bus address where nothing listens.
TEST(CofreAusente, SemServicoOHistoricoFicaIndisponivel) {
  // Separate from the fixture, whose SetUp needs a working store; here the failure to reach one is
  // the case under test.
  if (!std::getenv("LUMERIDE_SEM_COFRE")) GTEST_SKIP() << "needs a bus address where nothing listens";
  teste::PastaTemporaria pasta;
  EXPECT_EQ(cofre::ler(USUARIO).estado, cofre::Leitura::Estado::falha);
  const auto e = clipboard::abrir_cofre(pasta / "h.json");
  EXPECT_FALSE(e->disponivel());
  EXPECT_EQ(e->backend(), "unavailable");
}

}  // namespace
