#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ambiente.h"
#include "dados.h"

namespace {

TEST(PastaDados, VariavelCriaPastaEPaisPrivados) {
  teste::PastaTemporaria raiz;
  const auto alvo = raiz / "a" / "b" / "dados";
  teste::Variavel v("LUMERIDE_DATA", alvo.string());
  EXPECT_EQ(dados::pasta(), alvo);
  struct stat st;
  ASSERT_EQ(::stat(alvo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(PastaDados, VariavelVaziaDaCaminhoVazio) {
  teste::PastaTemporaria raiz;
  const auto antes = std::filesystem::current_path();
  std::filesystem::current_path(raiz.caminho());
  teste::Variavel v("LUMERIDE_DATA", "");
  EXPECT_EQ(dados::pasta(), std::filesystem::path());
  EXPECT_EQ(dados::pasta() / "apps.yml", std::filesystem::path("apps.yml"));
  EXPECT_TRUE(std::filesystem::is_empty(raiz.caminho()));
  std::filesystem::current_path(antes);
}

TEST(PastaDados, SemVariavelUsaDadosDoUsuario) {
  teste::PastaTemporaria raiz;
  teste::Variavel dados_var("LUMERIDE_DATA", std::nullopt);
  {
    teste::Variavel xdg("XDG_DATA_HOME", (raiz / "xdg").string());
    EXPECT_EQ(dados::pasta(), raiz / "xdg" / "Lumeride");
    EXPECT_TRUE(std::filesystem::is_directory(raiz / "xdg" / "Lumeride"));
  }
  teste::Variavel xdg("XDG_DATA_HOME", std::nullopt);
  teste::Variavel home("HOME", (raiz / "casa").string());
  EXPECT_EQ(dados::pasta(), raiz / "casa" / ".local" / "share" / "Lumeride");
}

}  // namespace
