// Events for windows the interface does not hold: the rule as a table, the
// record the stream and the bridge share (the race between a window made by
// an event and the interface's list), and the stream dropping them.

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "app_falsa.h"
#include "hub_ligacao.h"
#include "servidor_http.h"

using json = nlohmann::json;

namespace {

TEST(HubAlvos, QuaisEventosPassam) {
  const std::set<std::string> aqui = {"n1", "j1"};
  const auto conhece = [&](std::string_view id) { return aqui.contains(std::string(id)); };
  const std::string grande(200'000, 'x');
  struct Caso {
    std::string evento;
    bool informado;
    bool passa;
  } casos[] = {
      // what acts on a window held here, or on one not held
      {R"({"t":"note","wid":"n1","text":"oi"})", true, true},
      {R"({"t":"note","wid":"n2","text":")" + grande + R"("})", true, false},
      {R"({"text":")" + grande + R"(","wid":"n2","t":"note"})", true, false},  // any order of members
      {R"({"t":"note-del","wid":"n2"})", true, false},
      {R"({"t":"win-op","wid":"j2","op":"close"})", true, false},
      {R"({"t":"win-op","wid":"j1","op":"close"})", true, true},
      // nothing is known yet: everything passes
      {R"({"t":"note","wid":"n2","text":"oi"})", false, true},
      // what makes a window, or does not need one, passes
      {R"({"t":"note-add","wid":"n2","page":"p"})", true, true},
      {R"({"t":"win-add","id":"j2","page":"p","window":{}})", true, true},
      {R"({"t":"focus","page":"p","wid":"j2"})", true, true},
      {R"({"t":"layout","page":"p","wid":"j2","x":1})", true, true},
      {R"({"t":"resync"})", true, true},
      // only members at the top level, and only strings, count
      {R"({"t":"note","x":{"wid":"n1"},"wid":"n2"})", true, false},
      {R"({"t":"note","wid":{"wid":"n2"}})", true, true},
      {R"({"x":{"t":"note","wid":"n2"}})", true, true},
      // what is not a JSON object is the interface's to refuse
      {R"(["note","n2"])", true, true},
      {R"({"t":"note","wid":"n2")", true, true},
      {"oi", true, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.evento.substr(0, 80));
    EXPECT_EQ(hub::passa(hub::ler_evento(c.evento), c.informado ? &conhece : nullptr), c.passa);
  }
}

TEST(HubAlvos, JanelaFeitaPorEventoContaAteAListaDaInterfaceACobrir) {
  hub::Alvos a;
  const auto nota = [](const char* wid) { return hub::ler_evento(std::string(R"({"t":"note","wid":")") + wid + "\"}"); };
  // Before the interface tells anything, every event passes, numbered.
  EXPECT_EQ(a.passar(nota("n9")), 1u);
  ASSERT_TRUE(a.informar({"n1"}, 1));
  EXPECT_EQ(a.passar(nota("n1")), 2u);
  EXPECT_EQ(a.passar(nota("n9")), std::nullopt);
  // A note made by an event counts at once, before the interface's list has it...
  EXPECT_EQ(a.passar(hub::ler_evento(R"({"t":"note-add","wid":"n2","page":"p"})")), 3u);
  EXPECT_EQ(a.passar(nota("n2")), 4u);
  // ...also when a list comes that was made before the interface applied it...
  ASSERT_TRUE(a.informar({"n1"}, 2));
  EXPECT_EQ(a.passar(nota("n2")), 5u);
  // ...and a window added by "win-add" alike.
  EXPECT_EQ(a.passar(hub::ler_evento(R"({"t":"win-add","id":"j2","page":"p","window":{}})")), 6u);
  EXPECT_EQ(a.passar(hub::ler_evento(R"({"t":"win-op","wid":"j2","op":"back"})")), 7u);
  // Once the interface applied them, its list decides: kept or closed there.
  ASSERT_TRUE(a.informar({"n1", "n2"}, 7));
  EXPECT_EQ(a.passar(nota("n2")), 8u);
  EXPECT_EQ(a.passar(hub::ler_evento(R"({"t":"win-op","wid":"j2","op":"back"})")), std::nullopt);
  EXPECT_EQ(a.descartados(), 2u);
  // Forgotten (the interface starts again): nothing dropped until told again.
  a.esquecer();
  EXPECT_EQ(a.passar(nota("n9")), 9u);
}

TEST(HubAlvos, ListaForaDosLimitesNaoDescartaNada) {
  const auto nota = hub::ler_evento(R"({"t":"note","wid":"n9"})");
  const std::vector<std::vector<std::string>> recusadas = {
      std::vector<std::string>(hub::LIMITE_ALVOS + 1, "j"),
      {"n1", std::string(hub::LIMITE_ID_ALVO + 1, 'n')},
  };
  for (const auto& lista : recusadas) {
    hub::Alvos a;
    ASSERT_TRUE(a.informar({"n1"}, 0));
    EXPECT_EQ(a.passar(nota), std::nullopt);
    EXPECT_FALSE(a.informar(lista, 0));
    EXPECT_TRUE(a.passar(nota).has_value());
  }
}

TEST(HubAlvos, OFluxoNaoEntregaOQueNaoTemAlvo) {
  const std::string texto(1'000'000, 'a');
  const std::string fluxo = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n"
                            "data: {\"t\":\"note\",\"wid\":\"fora\",\"text\":\"" + texto + "\"}\n\n"
                            "data: {\"t\":\"note-add\",\"wid\":\"nova\",\"page\":\"p\"}\n\n"
                            "data: {\"t\":\"note\",\"wid\":\"nova\",\"text\":\"" + texto + "\"}\n\n"
                            "data: {\"t\":\"note\",\"wid\":\"aqui\",\"text\":\"b\"}\n\n";
  teste::ServidorHttp hub([&](const teste::Recebido&, int fd, const std::atomic<bool>&) { teste::enviar_tudo(fd, fluxo); });
  hub::ConfigHub c;
  c.url = hub.url();
  c.token = "t";
  c.remoto = true;
  hub::Alvos alvos;
  ASSERT_TRUE(alvos.informar({"aqui"}, 0));
  teste::AppFalsa app;
  std::string ultimo_id;
  hub::conectar_eventos(c, app, ultimo_id, &alvos);
  std::vector<std::string> alvos_entregues;
  for (const auto& [nome, p] : app.eventos)
    if (nome == "hub-evento") alvos_entregues.push_back(json::parse(p.get<std::string>()).at("wid"));
  EXPECT_EQ(alvos_entregues, (std::vector<std::string>{"nova", "nova", "aqui"}));
  EXPECT_EQ(app.numeros_do_hub, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(alvos.descartados(), 1u);
}

}  // namespace
