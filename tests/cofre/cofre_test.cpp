// The credential store and the storage connector against a real Secret
// Service. Run through tests/ferramentas/com_cofre.sh: a private session bus
// with an unlocked keyring in a throwaway home.

#include <gtest/gtest.h>

#include <cstdlib>

#include "ambiente.h"
#include "conector.h"
#include "cofre.h"
#include "resultado_teste.h"
#include "servidor_http.h"

namespace cofre = plataforma::cofre;
using json = nlohmann::json;
using Estado = cofre::Leitura::Estado;

namespace {

class Cofre : public testing::Test {
 protected:
  void SetUp() override {
    // Never the user's own keyring: these tests delete entries.
    if (!std::getenv("LUMERIDE_COFRE_DE_TESTE")) GTEST_SKIP() << "needs the throwaway Secret Service of com_cofre.sh";
    for (const char* u : {"teste-a", "teste-b", "conector-token"})
      ASSERT_EQ(teste::erro_de(cofre::apagar(u)), std::nullopt) << u;
  }
};

TEST_F(Cofre, GravarLerTrocarApagar) {
  EXPECT_EQ(cofre::ler("teste-a").estado, Estado::ausente);  // definitely none, not a failure

  ASSERT_EQ(teste::erro_de(cofre::gravar("teste-a", "primeiro ção ✓")), std::nullopt);
  ASSERT_EQ(teste::erro_de(cofre::gravar("teste-b", "outro")), std::nullopt);
  auto l = cofre::ler("teste-a");
  EXPECT_EQ(l.estado, Estado::encontrado);
  EXPECT_EQ(l.segredo, "primeiro ção ✓");

  ASSERT_EQ(teste::erro_de(cofre::gravar("teste-a", "segundo")), std::nullopt);  // replaced, not added
  EXPECT_EQ(cofre::ler("teste-a").segredo, "segundo");
  EXPECT_EQ(cofre::ler("teste-b").segredo, "outro");

  EXPECT_EQ(teste::erro_de(cofre::apagar("teste-a")), std::nullopt);
  EXPECT_EQ(cofre::ler("teste-a").estado, Estado::ausente);
  EXPECT_EQ(teste::erro_de(cofre::apagar("teste-a")), std::nullopt);  // nothing left to remove is fine
  EXPECT_EQ(cofre::ler("teste-b").segredo, "outro");

  // A secret that is not text never reaches the store.
  EXPECT_FALSE(cofre::gravar("teste-a", std::string("a\0b", 3)));
  EXPECT_FALSE(cofre::gravar("teste-a", "\xff"));
  EXPECT_EQ(cofre::ler("teste-a").estado, Estado::ausente);
}

TEST_F(Cofre, ConectorGuardaOTokenNoCofre) {
  teste::PastaDados pasta;
  ASSERT_EQ(teste::erro_de(conector::salvar({true, "pc", "https://h", "tok-secreto"})), std::nullopt);
  const std::string bytes = teste::ler(pasta / "conector.json");
  EXPECT_EQ(bytes.find("tok-secreto"), std::string::npos);
  json j = json::parse(bytes);
  j.erase("em");
  EXPECT_EQ(j, (json{{"ativo", true}, {"hub", "https://h"}, {"id", "pc"}, {"tokenNoCofre", true}}));
  EXPECT_EQ(cofre::ler(conector::USUARIO_COFRE).segredo, "tok-secreto");

  const auto lido = conector::ler();
  EXPECT_TRUE(lido.ativo);
  EXPECT_EQ(lido.token, "tok-secreto");

  // The file's own token, when it has one, wins.
  teste::escrever(pasta / "conector.json", R"({"ativo":true,"tokenNoCofre":true,"token":"do-arquivo"})");
  EXPECT_EQ(conector::ler().token, "do-arquivo");
  // A lost entry leaves the connector without a token, so not in force.
  teste::escrever(pasta / "conector.json", R"({"ativo":true,"hub":"https://h","tokenNoCofre":true})");
  ASSERT_EQ(teste::erro_de(cofre::apagar(conector::USUARIO_COFRE)), std::nullopt);
  EXPECT_FALSE(conector::ler().token);
  // Without tokenNoCofre the store is not read.
  ASSERT_EQ(teste::erro_de(cofre::gravar(conector::USUARIO_COFRE, "no-cofre")), std::nullopt);
  teste::escrever(pasta / "conector.json", R"({"ativo":true})");
  EXPECT_FALSE(conector::ler().token);
}

TEST_F(Cofre, LigarOConectorDeVerdade) {
  teste::PastaDados pasta;
  teste::PastaTemporaria casa;
  teste::Variavel home("HOME", casa.caminho().string()), nome("COMPUTERNAME", "pc-cofre");
  teste::ServidorHttp servidor([](const teste::Recebido& r, int fd, const std::atomic<bool>&) {
    teste::enviar_tudo(fd, teste::resposta_http(
                               200, r.alvo == "/pair-code" ? R"({"code":"c1"})" : R"({"token":"tok-do-hub","id":"x"})"));
  });
  hub::ConfigHub config;
  config.url = servidor.url();
  config.token = "tok-painel";
  config.remoto = true;

  const auto r = conector::ativar(config, true);
  ASSERT_TRUE(r) << r.erro();
  EXPECT_EQ(teste::ler(pasta / "conector.json").find("tok-do-hub"), std::string::npos);
  EXPECT_EQ(cofre::ler(conector::USUARIO_COFRE).segredo, "tok-do-hub");
  EXPECT_EQ(conector::info(config), (json{{"ativo", true}, {"id", "pc-cofre"}, {"remoto", true}}));

  // Off and on again for the same hub: the token comes back from the store, no new registration.
  ASSERT_EQ(teste::erro_de(conector::ativar(config, false)), std::nullopt);
  EXPECT_EQ(conector::info(config)["ativo"], false);
  ASSERT_EQ(teste::erro_de(conector::ativar(config, true)), std::nullopt);
  EXPECT_EQ(servidor.recebidos().size(), 2u);
  EXPECT_EQ(conector::ler().token, "tok-do-hub");
}

}  // namespace
