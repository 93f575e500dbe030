#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app_falsa.h"
#include "falsos.h"
#include "ponte.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

TEST(ImagemDataUrl, TiposBase64ELimites) {
  teste::PastaTemporaria p;
  struct Caso {
    const char* nome;
    std::string bytes;
    std::optional<std::string> esperado;
  } casos[] = {
      {"FOTO.PNG", "abc", "data:image/png;base64,YWJj"},
      {"foto.jpeg", "a", "data:image/jpeg;base64,YQ=="},
      {"foto.Jpg", "ab", "data:image/jpeg;base64,YWI="},
      {"logo.svg", "", "data:image/svg+xml;base64,"},
      {"i.ico", std::string("\xff\x00\x10", 3), "data:image/x-icon;base64,/wAQ"},
      {"a.gif", "x", "data:image/gif;base64,eA=="},
      {"a.webp", "x", "data:image/webp;base64,eA=="},
      {"a.bmp", "x", "data:image/bmp;base64,eA=="},
      {"a.avif", "x", "data:image/avif;base64,eA=="},
      {"foto.tiff", "x", std::nullopt},
      {"arquivo", "x", std::nullopt},
      {".png", "x", std::nullopt},
      {"foto.png.bak", "x", std::nullopt},
  };
  for (const auto& c : casos) {
    teste::escrever(p / c.nome, c.bytes);
    EXPECT_EQ(ponte::imagem_data_url(p / c.nome), c.esperado) << c.nome;
  }
  EXPECT_EQ(ponte::imagem_data_url(p / "falta.png"), std::nullopt);
  fs::create_directories(p / "pasta.png");
  EXPECT_EQ(ponte::imagem_data_url(p / "pasta.png"), std::nullopt);

  const fs::path grande = p / "grande.png";
  teste::escrever(grande, "");
  fs::resize_file(grande, 33'554'432);
  const auto url = ponte::imagem_data_url(grande);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->size(), std::string("data:image/png;base64,").size() + 33'554'432 / 3 * 4 + 4);
  fs::resize_file(grande, 33'554'433);
  EXPECT_EQ(ponte::imagem_data_url(grande), std::nullopt);
}

TEST(ImagemEscolher, DialogoEArquivoEscolhido) {
  teste::PastaTemporaria p;
  teste::escrever(p / "foto.png", "abc");
  teste::escrever(p / "nota.txt", "abc");
  const fs::path enorme = p / "enorme.png";  // sparse: no disk is used
  teste::escrever(enorme, "");
  fs::resize_file(enorme, 64ULL << 30);
  ASSERT_EQ(::mkfifo((p / "fila.png").c_str(), 0600), 0);  // a read would never end
  const std::pair<std::optional<fs::path>, json> casos[] = {
      {std::nullopt, nullptr},
      {p / "foto.png", "data:image/png;base64,YWJj"},
      {enorme, nullptr},
      {p / "nota.txt", nullptr},
      {p / "fila.png", nullptr},
      {p / "falta.png", nullptr},
  };
  teste::AppFalsa app;
  for (const auto& [escolhido, esperado] : casos) {
    app.arquivos_escolhidos = {escolhido};
    const auto r = teste::chamar(app, "imagem_escolher", json::object());
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.valor, esperado) << (escolhido ? escolhido->string() : "cancelado");
  }
  ASSERT_EQ(app.pedidos_de_arquivo.size(), std::size(casos));
  const auto& pedido = app.pedidos_de_arquivo[0];
  EXPECT_EQ(pedido.titulo, "Abrir imagem");
  EXPECT_EQ(pedido.nome_do_filtro, "Imagens");
  EXPECT_EQ(pedido.extensoes,
            (std::vector<std::string>{"png", "jpg", "jpeg", "gif", "webp", "bmp", "svg", "avif", "ico"}));
}

TEST(AppLogo, ImagemDoAppOuNull) {
  teste::PastaDados d;
  teste::escrever(d / "logo.png", "abc");
  teste::escrever(d / "apps.yml", json{{"apps",
                                        {{"com", {{"logo", (d / "logo.png").string()}}},
                                         {"falta", {{"logo", (d / "nao.png").string()}}},
                                         {"numero", {{"logo", 1}}},
                                         {"sem", json::object()},
                                         {"texto", "x"}}}}
                                      .dump());
  teste::AppFalsa app;
  const std::pair<const char*, json> casos[] = {
      {"com", "data:image/png;base64,YWJj"}, {"falta", nullptr}, {"numero", nullptr},
      {"sem", nullptr},                       {"texto", nullptr}, {"nenhum", nullptr},
  };
  for (const auto& [id, esperado] : casos) {
    const auto r = teste::chamar(app, "app_logo", {{"id", id}});
    EXPECT_TRUE(r.ok) << id;
    EXPECT_EQ(r.valor, esperado) << id;
  }
}

}  // namespace
