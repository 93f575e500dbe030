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
      {".png", "x", "data:image/png;base64,eA=="},
      {"foto.", "x", std::nullopt},
      {"foto.tar.gif", "x", "data:image/gif;base64,eA=="},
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

// The icon comes from the settings or the saved tile of that app, never from
// a path the page sends; only local files, small ones, as data URLs.
TEST(AppIcone, IconeLocalPeloIdDoApp) {
  teste::PastaDados d;
  teste::escrever(d / "icone.svg", "<svg/>");
  teste::escrever(d / "meu icone#1.png", "abc");
  teste::escrever(d / "grande.png", std::string(2 * 1024 * 1024 + 1, 'x'));
  teste::escrever(d / "apps.yml", json{{"apps",
                                        {{"conf", {{"icon", (d / "icone.svg").string()}}},
                                         {"grande", {{"icon", (d / "grande.png").string()}}},
                                         {"relativo", {{"icon", "launcher-icons/tasks.svg"}}},
                                         {"web", {{"icon", "https://exemplo.org/i.png"}}}}}}
                                      .dump());
  // A file URL as the customise dialog stores it, percent-encoded.
  std::string url = "file://" + (d / "meu icone#1.png").string();
  for (std::size_t i; (i = url.find(' ')) != std::string::npos;) url.replace(i, 1, "%20");
  for (std::size_t i; (i = url.find('#')) != std::string::npos;) url.replace(i, 1, "%23");
  teste::escrever(d / "launcher.json",
                  json{{"tiles", json::array({{{"app", "conf"}, {"icon", url}},
                                              {{"app", "outro"}, {"icon", (d / "icone.svg").string()}},
                                              {{"app", "conf"}, {"icon", "file://%zz"}}})}}
                      .dump());
  teste::AppFalsa app;
  const json svg = "data:image/svg+xml;base64,PHN2Zy8+";
  const struct {
    json args;
    json esperado;
  } casos[] = {
      {{{"id", "conf"}}, svg},
      {{{"id", "conf"}, {"bloco", 0}}, "data:image/png;base64,YWJj"},
      // the tile is another app's: its icon is not handed out under this id
      {{{"id", "conf"}, {"bloco", 1}}, svg},
      {{{"id", "outro"}, {"bloco", 1}}, svg},
      // a broken file URL falls back to the settings' icon
      {{{"id", "conf"}, {"bloco", 2}}, svg},
      {{{"id", "conf"}, {"bloco", 9}}, svg},
      {{{"id", "grande"}}, nullptr},
      {{{"id", "relativo"}}, nullptr},
      {{{"id", "web"}}, nullptr},
      {{{"id", "nenhum"}}, nullptr},
  };
  for (const auto& c : casos) {
    const auto r = teste::chamar(app, "app_icone", c.args);
    EXPECT_TRUE(r.ok) << c.args;
    EXPECT_EQ(r.valor, c.esperado) << c.args;
  }
}

}  // namespace
