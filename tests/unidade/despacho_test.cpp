#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "ambiente.h"
#include "apps.h"
#include "app_falsa.h"
#include "despacho.h"
#include "hub.h"
#include "fatal.h"
#include "permissoes.h"
#include <algorithm>

namespace {

using lib::json;
using teste::AppFalsa;

struct Resultado {
  int respostas = 0;
  bool resolvida = false;
  json valor;
};

// Dispatches and waits for the one answer (tasks answer from another thread).
Resultado chamar(AppFalsa& app, std::string_view nome, json args) {
  auto r = std::make_shared<Resultado>();
  auto pronto = std::make_shared<std::promise<void>>();
  auto mtx = std::make_shared<std::mutex>();
  // Held by the answering function alone: once it is gone, no answer can follow.
  auto vivo = std::make_shared<char>();
  const std::weak_ptr<char> saida(vivo);
  lib::despachar(app, nome, std::move(args), lib::Responder([=, vivo = std::move(vivo)](bool ok, const json& v) {
                   std::lock_guard l(*mtx);
                   if (++r->respostas == 1) {
                     r->resolvida = ok;
                     r->valor = v;
                     pronto->set_value();
                   }
                 }));
  pronto->get_future().wait_for(std::chrono::seconds(30));
  teste::esperar_que([&] { return saida.expired(); });  // a second answer would show by then
  std::lock_guard l(*mtx);
  return *r;
}

TEST(Despacho, TabelaDeTiposDeArgumento) {
  // A command of each kind, with values that fit and values that do not.
  const lib::Comando* cmd_texto = lib::achar_comando("clipboard_restaurar");
  const lib::Comando* cmd_pagina = lib::achar_comando("pagina_fechar");
  const lib::Comando* cmd_bounds = lib::achar_comando("pagina_bounds");
  const lib::Comando* cmd_porta = lib::achar_comando("porta_responde");
  const lib::Comando* cmd_flag = lib::achar_comando("conector_ativar");
  const lib::Comando* cmd_pedir = lib::achar_comando("hub_pedir");
  const lib::Comando* cmd_json = lib::achar_comando("layout_salvar");
  struct Caso { const lib::Comando* c; const char* args; bool aceito; } casos[] = {
      {cmd_texto, R"({"id":"5"})", true},
      {cmd_texto, R"({"id":5})", false},
      {cmd_texto, R"({})", false},
      {cmd_texto, R"({"id":null})", false},
      {cmd_pagina, R"({"id":3})", true},
      {cmd_pagina, R"({"id":0})", true},
      {cmd_pagina, R"({"id":4294967295})", true},
      {cmd_pagina, R"({"id":4294967296})", false},
      {cmd_pagina, R"({"id":"3"})", false},
      {cmd_pagina, R"({"id":3.5})", false},
      {cmd_pagina, R"({"id":-1})", false},
      {cmd_bounds, R"({"id":1,"x":1,"y":2,"w":3,"h":4,"zoom":1,"visivel":true})", true},
      {cmd_bounds, R"({"id":1,"x":1.5,"y":-2,"w":3e2,"h":4,"zoom":0.5,"visivel":false})", true},
      {cmd_bounds, R"({"id":1,"x":"1","y":2,"w":3,"h":4,"zoom":1,"visivel":true})", false},
      {cmd_bounds, R"({"id":1,"x":1,"y":2,"w":3,"h":4,"zoom":1})", false},
      {cmd_porta, R"({"porta":0})", true},
      {cmd_porta, R"({"porta":65535})", true},
      {cmd_porta, R"({"porta":70000})", false},
      {cmd_flag, R"({"ativo":false})", true},
      {cmd_flag, R"({"ativo":1})", false},
      {cmd_pedir, R"({"caminho":"/x"})", true},
      {cmd_pedir, R"({"caminho":"/x","metodo":null,"corpo":null,"timeoutMs":null})", true},
      {cmd_pedir, R"({"caminho":"/x","timeoutMs":18446744073709551615})", true},
      {cmd_pedir, R"({"caminho":"/x","timeoutMs":-5})", false},
      {cmd_pedir, R"({"caminho":"/x","timeoutMs":"100"})", false},
      {cmd_pedir, R"({"caminho":"/x","metodo":7})", false},
      {cmd_json, R"({"dados":null})", true},
      {cmd_json, R"({"dados":[1],"extra":"ignored"})", true},
      {cmd_json, R"({})", false},
      {cmd_json, R"([])", false},
  };
  for (const auto& c : casos) {
    ASSERT_NE(c.c, nullptr);
    const auto r = lib::conferir_argumentos(*c.c, json::parse(c.args));
    EXPECT_EQ(r.ok(), c.aceito) << c.c->nome << " " << c.args;
    if (!r) {
      EXPECT_NE(r.erro().find(std::string(c.c->nome)), std::string::npos) << r.erro();
    }
  }
}

TEST(Despacho, ArgumentoInvalidoNaoExecutaOComando) {
  teste::PastaDados pasta;
  AppFalsa app;
  // layout_salvar writes a file when it runs; a rejected call must not.
  const auto r = chamar(app, "layout_salvar", json::object());
  EXPECT_FALSE(r.resolvida);
  EXPECT_NE(r.valor.get<std::string>().find("dados"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(pasta / "layout.json"));
  const auto ok = chamar(app, "layout_salvar", {{"dados", nullptr}});
  EXPECT_TRUE(ok.resolvida);
  EXPECT_EQ(teste::ler(pasta / "layout.json"), "null");
  // A task command rejected from its task.
  const auto t = chamar(app, "porta_responde", {{"porta", 70000}});
  EXPECT_EQ(t.respostas, 1);
  EXPECT_FALSE(t.resolvida);
}

TEST(Despacho, CadaChamadaRespondidaUmaVez) {
  teste::PastaDados pasta;
  hub::iniciar();
  AppFalsa app;
  struct Caso { const char* nome; json args; bool resolvida; } casos[] = {
      {"sair", json::object(), true},
      {"hub_url", json::object(), true},
      {"hub_info", json::object(), true},
      {"log_ui", {{"ev", "x"}, {"dados", "oi"}}, true},
      {"porta_responde", {{"porta", 1}}, true},
      {"app_parar", {{"id", "boot9"}}, true},
      {"pagina_fechar", {{"id", 1}}, true},
      {"inexistente", json::object(), false},
  };
  for (const auto& c : casos) {
    const auto r = chamar(app, c.nome, c.args);
    EXPECT_EQ(r.respostas, 1) << c.nome;
    EXPECT_EQ(r.resolvida, c.resolvida) << c.nome << " " << r.valor;
  }
  EXPECT_EQ(app.saidas, 1);
  EXPECT_EQ(chamar(app, "hub_url", json::object()).valor, "http://127.0.0.1:7334");
  EXPECT_EQ(chamar(app, "app_parar", {{"id", "boot9"}}).valor, false);
}

TEST(Despacho, ReiniciarNuncaResponde) {
  AppFalsa app;
  int respostas = 0;
  lib::despachar(app, "reiniciar", json::object(), lib::Responder([&](bool, const json&) { ++respostas; }));
  EXPECT_EQ(respostas, 0);
  EXPECT_EQ(app.reinicios, 1);
}

TEST(Despacho, CorpoQueFalhaRespondeAFormaDeFalhaDoComandoEOProgramaSegue) {
  teste::PastaDados pasta;
  AppFalsa app;
  // hub::iniciar was not called: reading the hub settings is a broken
  // invariant, which the body throws. Synchronous and task bodies alike answer
  // once, in the command's own failure form.
  struct Caso { const char* nome; json args; bool resolvida; json valor; } casos[] = {
      {"hub_info", json::object(), false, "comando hub_info: hub::iniciar antes"},
      {"hub_pedir", {{"caminho", "/x"}}, true, {{"code", 0}, {"data", nullptr}, {"err", "hub::iniciar antes"}}},
  };
  for (const auto& c : casos) {
    const auto r = chamar(app, c.nome, c.args);
    EXPECT_EQ(r.respostas, 1) << c.nome;
    EXPECT_EQ(r.resolvida, c.resolvida) << c.nome;
    EXPECT_EQ(r.valor, c.valor) << c.nome;
  }
  const auto log = teste::log_de(pasta, "comando-falhou");
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0]["comando"], "hub_info");
  // And the next call is served as usual.
  EXPECT_EQ(chamar(app, "app_parar", {{"id", "boot9"}}).valor, false);
}

TEST(Despacho, GravacoesDoLayoutFicamNaOrdemDeChegada) {
  teste::PastaDados pasta;
  AppFalsa app;
  // Sent one after another without waiting, as an autosave does: the file
  // must end with the newest, and every call is answered.
  std::atomic<int> respostas{0};
  constexpr int N = 200;
  for (int i = 1; i <= N; ++i)
    lib::despachar(app, "layout_salvar", {{"dados", {{"n", i}, {"texto", std::string(2000, 'x')}}}},
                   lib::Responder([&](bool ok, const json&) { respostas += ok; }));
  ASSERT_TRUE(teste::esperar_que([&] { return respostas == N; }));
  EXPECT_EQ(json::parse(teste::ler(pasta / "layout.json"))["n"], N);
}

TEST(Despacho, TarefaLentaNaoSeguraOutrasChamadas) {
  teste::PastaDados pasta;  // log_ui writes there
  AppFalsa app;
  std::promise<void> soltar;
  std::shared_future<void> solto = soltar.get_future().share();
  // Held until both calls have returned: a call that waited for one of these
  // workers would go unanswered.
  for (int i = 0; i < 40; ++i) app.em_tarefa([solto] { solto.wait(); });
  EXPECT_EQ(chamar(app, "porta_responde", {{"porta", 9}}).respostas, 1);  // a task
  EXPECT_TRUE(chamar(app, "log_ui", {{"ev", "x"}, {"dados", nullptr}}).resolvida);
  soltar.set_value();
}

TEST(Permissoes, Manifesto) {
  const auto m = permissoes::manifesto();
  ASSERT_EQ(m.size(), 94u);
  EXPECT_EQ(m.front().identificador, "allow-app-esperar");
  EXPECT_EQ(m[1].identificador, "allow-app-executar");
  EXPECT_EQ(m[2].identificador, "allow-app-icone");
  EXPECT_EQ(m[46].identificador, "allow-worker-local-reiniciar");
  EXPECT_EQ(m[47].identificador, "deny-app-esperar");
  for (std::size_t i = 0; i < 47; ++i) {
    EXPECT_EQ(m[i].permitidos.size(), 1u);
    EXPECT_TRUE(m[i].negados.empty());
    EXPECT_EQ(m[i + 47].negados, m[i].permitidos);
  }
  const auto pos = [&](const char* id) {
    return std::find_if(m.begin(), m.end(), [&](auto& p) { return p.identificador == id; }) - m.begin();
  };
  EXPECT_LT(pos("allow-app-esperar"), pos("allow-apps-listar"));
  EXPECT_LT(pos("allow-sair"), static_cast<long>(m.size()));
  EXPECT_EQ(permissoes::identificador("deny", "reiniciar"), "deny-reiniciar");
  EXPECT_EQ(permissoes::concedidos().size(), 62u);
}

TEST(Permissoes, TabelaDeDecisoes) {
  struct Caso { const char* comando; const char* rotulo; bool propria; bool admitido; } casos[] = {
      {"sair", "ui", true, true},
      {"pagina_eval", "ui", true, true},
      {"dialogo|mensagem", "ui", true, true},
      {"Sair", "ui", true, false},
      {"sair ", "ui", true, false},
      {"janela|titulo", "ui", true, false},  // not granted
      {"sair", "ui", false, false},          // ui showing another origin
      {"sair", "UI", true, false},
      {"sair", "ui2", true, false},
      {"log_ui", "p1", true, false},
      {"pagina_eval", "p7", false, false},
  };
  for (const auto& c : casos) {
    const auto r = permissoes::conferir(c.comando, c.rotulo, c.propria);
    EXPECT_EQ(r.ok(), c.admitido) << c.comando << " " << c.rotulo;
    if (!r) {
      EXPECT_EQ(r.erro(), std::string("Command ") + c.comando + " not allowed by ACL");
    }
  }
  // Every command of the table is granted, and every granted own name is a command.
  for (const auto& c : lib::comandos()) EXPECT_TRUE(permissoes::conferir(c.nome, "ui", true)) << c.nome;
}

}  // namespace

namespace {

TEST(Layout, ArquivoIlegivelEGuardadoAntesDoPadrao) {
  teste::PastaDados pasta;
  teste::AppFalsa app;
  teste::escrever(pasta / "layout.json", "{\"pages\": [ quebrado");
  const auto r = chamar(app, "layout_ler", lib::json::object());
  EXPECT_TRUE(r.resolvida);
  EXPECT_EQ(r.valor["windows"][0]["s"], "comum");
  EXPECT_FALSE(std::filesystem::exists(pasta / "layout.json"));
  int guardados = 0;
  for (const auto& e : std::filesystem::directory_iterator(pasta.caminho()))
    if (e.path().filename().string().rfind("layout-ilegivel-", 0) == 0) {
      ++guardados;
      EXPECT_EQ(teste::ler(e.path()), "{\"pages\": [ quebrado");
    }
  EXPECT_EQ(guardados, 1);
  // A missing file moves nothing.
  EXPECT_TRUE(chamar(app, "layout_ler", lib::json::object()).resolvida);
}

// What the interface sends as argument text: what is refused, and how it is named.
TEST(LerArgumentos, RecusasNomeiamOArgumento) {
  const auto fundo = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  struct Caso {
    std::string texto;
    std::optional<std::string> erro;  // none: accepted
  } casos[] = {
      {R"({"texto":"a"})", std::nullopt},
      {"{\"dados\":" + fundo(128) + "}", std::nullopt},  // as deep as a data file may be
      {"{\"dados\":" + fundo(129) + "}", "comando log_ui: argumentos aninhados em mais de 128 niveis"},
      {"{\"dados\":" + fundo(75000) + "}", "comando log_ui: argumentos aninhados em mais de 128 niveis"},
      {R"({"ev":"x","dados":{"msg":"a\ud800b"}})", "comando log_ui: argumento dados invalido (valor mal formado, como um texto com um substituto UTF-16 isolado)"},
      {R"({"ev":"\udc00"})", "comando log_ui: argumento ev invalido (valor mal formado, como um texto com um substituto UTF-16 isolado)"},
      {R"({"\ud800":1})", "comando log_ui: argumentos que nao sao JSON"},
      {R"({"ev":)", "comando log_ui: argumento ev invalido (valor mal formado, como um texto com um substituto UTF-16 isolado)"},
      {R"([1,)", "comando log_ui: argumentos que nao sao JSON"},
      {"{\"ev\":\"\xff\"}", "comando log_ui: argumentos que nao sao UTF-8"},
  };
  for (const auto& c : casos) {
    const auto r = lib::ler_argumentos("log_ui", c.texto);
    EXPECT_EQ(r.ok(), !c.erro) << c.texto.substr(0, 60);
    if (c.erro) {
      EXPECT_EQ(r.ok() ? "" : r.erro(), *c.erro) << c.texto.substr(0, 60);
    }
  }
}

TEST(LerArgumentos, UmNulNumTextoENomeado) {
  const auto* c = lib::achar_comando("app_logo");
  ASSERT_NE(c, nullptr);
  const json args = {{"id", std::string("a\0b", 3)}};
  EXPECT_EQ(lib::conferir_argumentos(*c, args).erro(), "comando app_logo: argumento id invalido (contem o caractere NUL)");
  // Inside a JSON value it is data, as JSON allows.
  const auto* h = lib::achar_comando("hub_pedir");
  EXPECT_TRUE(lib::conferir_argumentos(*h, {{"caminho", "/"}, {"corpo", std::string("\0", 1)}}));
}

}  // namespace
