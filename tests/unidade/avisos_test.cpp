// Desktop notifications with a fake notifier: what the command passes on, and
// which clicks raise the window and reach the interface.

#include <gtest/gtest.h>

#include "app_falsa.h"
#include "avisos.h"
#include "ponte.h"
#include "resultado_teste.h"

using json = nlohmann::json;

namespace {

json mostrar(teste::AppFalsa& app, const std::string& id, const std::string& titulo, const std::string& texto) {
  const json a = {{"id", id}, {"titulo", titulo}, {"texto", texto}};
  const auto r = ponte::notificacao_mostrar(app, lib::Args(a));
  EXPECT_EQ(r.forma, lib::Resposta::Forma::resolvida);
  return r.valor;
}

std::string vezes(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

TEST(Avisos, OQueOComandoMostra) {
  struct Caso {
    std::string titulo, texto;
    json resposta;
    std::optional<std::pair<std::string, std::string>> mostrado;
  };
  const json ok = {{"ok", true}};
  const std::vector<Caso> casos = {
      {"Titulo", "texto", ok, {{"Titulo", "texto"}}},
      {"   ", "t", ok, {{"Lumeride", "t"}}},
      {"", "t", ok, {{"Lumeride", "t"}}},
      {"\u3000\t", "t", ok, {{"Lumeride", "t"}}},  // Unicode white space
      {" a ", "t", ok, {{" a ", "t"}}},            // not trimmed
      {vezes("é", 200), "t", ok, {{vezes("é", 120), "t"}}},
      {"T", vezes("ü", 500), ok, {{"T", vezes("ü", 400)}}},
      {"T", " ", ok, {{"T", " "}}},
      {"T", "", {{"ok", false}, {"err", "body"}}, std::nullopt},
      {"<b>&\"'", "a & b <i>x</i> \"q\" 'p'", ok, {{"<b>&\"'", "a & b <i>x</i> \"q\" 'p'"}}},
  };
  for (const auto& c : casos) {
    teste::AppFalsa app;
    EXPECT_EQ(mostrar(app, "id", c.titulo, c.texto), c.resposta) << c.titulo;
    if (c.mostrado) {
      ASSERT_EQ(app.notificacoes.size(), 1u) << c.titulo;
      EXPECT_EQ(app.notificacoes[0], *c.mostrado);
    } else {
      EXPECT_TRUE(app.notificacoes.empty());
    }
  }

  teste::AppFalsa app;
  app.erro_notificar = "servidor ausente " + std::string(300, 'x');
  EXPECT_EQ(mostrar(app, "id", "t", "x"), (json{{"ok", false}, {"err", app.erro_notificar->substr(0, 160)}}));
}

TEST(Avisos, CliquesDosUltimosTrinta) {
  teste::AppFalsa app;
  const std::string longo = vezes("i", 130);
  for (int i = 1; i <= 31; ++i) mostrar(app, i == 2 ? longo : i == 3 ? "" : "n" + std::to_string(i), "t", "x");
  // The notifier numbered them 1 to 31 for the server "servidor".

  avisos::acionado(app, "servidor", 1, "default");  // fell out of the last 30
  EXPECT_EQ(app.levantadas, 0);
  avisos::acionado(app, "outro", 5, "default");  // same number, another server
  avisos::acionado(app, "servidor", 5, "fechar");  // not the click
  EXPECT_EQ(app.levantadas, 0);
  EXPECT_TRUE(app.eventos.empty());

  avisos::acionado(app, "servidor", 5, "default");
  EXPECT_EQ(app.levantadas, 1);
  avisos::acionado(app, "servidor", 2, "default");  // its id, cut to 120
  avisos::acionado(app, "servidor", 3, "default");  // no id: only raises
  EXPECT_EQ(app.levantadas, 3);
  using Ev = std::pair<std::string, json>;
  EXPECT_EQ(app.eventos, (std::vector<Ev>{{"notification-click", "n5"}, {"notification-click", vezes("i", 120)}}));

  // The update notice's path: shown as it is, with an empty id.
  EXPECT_EQ(teste::erro_de(avisos::mostrar(app, "", "Atualizacao", "nova versao")), std::nullopt);
  avisos::acionado(app, "servidor", 32, "default");
  EXPECT_EQ(app.levantadas, 4);
  EXPECT_EQ(app.eventos.size(), 2u);
}

TEST(Avisos, EscapeParaServidoresQueLeemMarcacao) {
  EXPECT_EQ(avisos::escapar_marcacao("a & <b>x</b> \"q\" 'p' &amp;"),
            "a &amp; &lt;b&gt;x&lt;/b&gt; \"q\" 'p' &amp;amp;");
}

}  // namespace
