#include <gtest/gtest.h>

#include <cstdlib>

#include "app_falsa.h"
#include "apps.h"
#include "falsos.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using teste::chamar;

void configurar(const teste::PastaDados& d, const json& arvore) { teste::escrever(d / "apps.yml", arvore.dump()); }

void sh(const std::string& linha) { ASSERT_EQ(std::system(linha.c_str()), 0) << linha; }

// A bare repository with one commit (a.txt), the clone's remote.
fs::path repositorio(const fs::path& onde) {
  const fs::path origem = onde / "origem", remoto = onde / "remoto.git";
  sh("git init -q '" + origem.string() + "' && cd '" + origem.string() +
     "' && echo conteudo > a.txt && git add a.txt && "
     "git -c user.name=t -c user.email=t@t -c commit.gpgsign=false commit -qm um && "
     "git clone -q --bare '" + origem.string() + "' '" + remoto.string() + "'");
  return remoto;
}

const json OK = {{"ok", true}};
const json CLONE_FALHOU = {{"ok", false}, {"out", "clone nao concluido (credenciais na janela do git?)"}};
const json INSTALL_FALHOU = {{"ok", false}, {"out", "install nao concluido (veja a janela)"}};

// The waits for a clone and an install: long enough for a loaded machine where
// the step succeeds, short where a test waits for one to run out.
void limites(std::chrono::milliseconds clone, std::chrono::milliseconds install) {
  apps::Limites l;
  l.clone = clone;
  l.install = install;
  l.pausa = 100ms;
  apps::definir_limites(l);
}

struct Preparo : testing::Test {
  Preparo() { limites(60s, 60s); }
  ~Preparo() override { apps::definir_limites({}); }

  std::vector<std::string> titulos() {
    std::vector<std::string> r;
    for (const auto& c : falsos.chamadas("x-terminal-emulator")) r.push_back(c.at(1));
    return r;
  }

  teste::PastaDados d;
  teste::Falsos falsos;
  teste::AppFalsa app;
  fs::path remoto = repositorio(falsos.pasta());
};

TEST_F(Preparo, ClonaInstalaUmaVezEDepoisRespondeLogo) {
  configurar(d, {{"apps", {{"web", {{"repo", remoto.string()}, {"install", "mkdir sub && cd sub && echo feito > instalado.txt"}}}}}});
  EXPECT_EQ(chamar(app, "app_preparar", {{"id", "web"}}).valor, OK) << falsos.saida_dos_consoles();
  const fs::path pasta = d / "store" / "web";
  EXPECT_EQ(teste::ler(pasta / "a.txt"), "conteudo\n");
  EXPECT_EQ(teste::ler(pasta / "sub" / "instalado.txt"), "feito\n");
  // The marker stays in the app's folder whatever folder the install ends in.
  EXPECT_TRUE(fs::exists(pasta / ".lumeride-installed"));
  EXPECT_FALSE(fs::exists(pasta / "sub" / ".lumeride-installed"));
  EXPECT_EQ(titulos(), (std::vector<std::string>{"Lumeride - clonar web", "Lumeride - instalar web"}));
  // Nothing left beside the folder by the clone.
  std::vector<std::string> store;
  for (const auto& e : fs::directory_iterator(d / "store")) store.push_back(e.path().filename());
  EXPECT_EQ(store, std::vector<std::string>{"web"});

  // With no terminal left to find, opening a console would fail at once: an
  // OK shows that the second call needed none.
  fs::remove(falsos.bin_dir() / "x-terminal-emulator");
  {
    teste::Variavel so_falsos("PATH", falsos.bin_dir().string());
    EXPECT_EQ(chamar(app, "app_preparar", {{"id", "web"}}).valor, OK);
  }
  EXPECT_EQ(titulos().size(), 2u);
}

TEST_F(Preparo, CasosSemCloneOuSemInstall) {
  fs::create_directories(d / "store" / "pronto" / ".git");
  configurar(d, {{"apps",
                  {{"semrepo", {{"install", "touch nunca"}}},
                   {"pronto", {{"repo", remoto.string()}, {"install", "true"}}},
                   {"seminstall", {{"repo", remoto.string()}}}}}});
  EXPECT_EQ(chamar(app, "app_preparar", {{"id", "semrepo"}}).valor, OK);
  EXPECT_FALSE(fs::exists(d / "store" / "semrepo"));
  EXPECT_TRUE(titulos().empty());

  // A folder that has ".git" only gets the install.
  EXPECT_EQ(chamar(app, "app_preparar", {{"id", "pronto"}}).valor, OK);
  EXPECT_EQ(titulos(), std::vector<std::string>{"Lumeride - instalar pronto"});

  EXPECT_EQ(chamar(app, "app_preparar", {{"id", "seminstall"}}).valor, OK);
  EXPECT_TRUE(fs::exists(d / "store" / "seminstall" / "a.txt"));
  EXPECT_FALSE(fs::exists(d / "store" / "seminstall" / ".lumeride-installed"));
  EXPECT_EQ(titulos().back(), "Lumeride - clonar seminstall");

  const auto r = chamar(app, "app_preparar", {{"id", "nenhum"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.valor, "app nenhum nao esta no apps.yml");
}

TEST_F(Preparo, FalhasDoCloneEDoInstall) {
  configurar(d, {{"apps",
                  {{"ruim", {{"repo", (falsos.pasta() / "nao-existe.git").string()}, {"install", "true"}}},
                   {"quebra", {{"repo", remoto.string()}, {"install", "exit 3"}}}}}});
  // A failure is known only when the wait runs out: short waits for the steps that fail.
  limites(2s, 60s);
  EXPECT_EQ(chamar(app, "app_preparar", {{"id", "ruim"}}).valor, CLONE_FALHOU);
  EXPECT_FALSE(fs::exists(d / "store" / "ruim"));
  // The failed clone left nothing beside the folder, once its console has cleaned up.
  EXPECT_TRUE(teste::esperar_que([&] { return fs::is_empty(d / "store"); }));
  EXPECT_EQ(titulos(), std::vector<std::string>{"Lumeride - clonar ruim"});  // no install after a failed clone

  limites(60s, 2s);
  EXPECT_EQ(chamar(app, "app_preparar", {{"id", "quebra"}}).valor, INSTALL_FALHOU);
  EXPECT_TRUE(fs::exists(d / "store" / "quebra" / "a.txt"));
  EXPECT_FALSE(fs::exists(d / "store" / "quebra" / ".lumeride-installed"));
}

TEST_F(Preparo, SoApagaPastasDentroDoStore) {
  const fs::path fora = falsos.pasta() / "do-usuario", vazia = falsos.pasta() / "vazia";
  teste::escrever(fora / "importante.txt", "meu\n");
  fs::create_directories(vazia);
  teste::escrever(d / "store" / "restos" / "lixo.txt", "de um clone interrompido\n");
  teste::escrever(d / "vizinha" / "x.txt", "ao lado do store\n");
  configurar(d, {{"apps",
                  {{"fora", {{"repo", remoto.string()}, {"dir", fora.string()}}},
                   {"subindo", {{"repo", remoto.string()}, {"dir", "../vizinha"}}},
                   {"vazia", {{"repo", remoto.string()}, {"dir", vazia.string()}}},
                   {"restos", {{"repo", remoto.string()}}}}}});
  for (const char* id : {"fora", "subindo"}) {
    const auto r = chamar(app, "app_preparar", {{"id", id}});
    EXPECT_FALSE(r.ok) << id;
    EXPECT_NE(r.valor.get<std::string>().find("fora do store"), std::string::npos) << r.valor;
  }
  EXPECT_EQ(teste::ler(fora / "importante.txt"), "meu\n");
  EXPECT_EQ(teste::ler(d / "vizinha" / "x.txt"), "ao lado do store\n");
  EXPECT_TRUE(titulos().empty());

  // An empty folder outside the store is cloned into; leftovers inside it go.
  EXPECT_EQ(chamar(app, "app_preparar", {{"id", "vazia"}}).valor, OK);
  EXPECT_TRUE(fs::exists(vazia / "a.txt"));
  EXPECT_EQ(chamar(app, "app_preparar", {{"id", "restos"}}).valor, OK);
  EXPECT_FALSE(fs::exists(d / "store" / "restos" / "lixo.txt"));
  EXPECT_TRUE(fs::exists(d / "store" / "restos" / "a.txt"));
}

TEST_F(Preparo, InstallSoComecaDepoisDoCloneTerminar) {
  // A git whose clone is still busy a while after the repository is usable,
  // as while a large checkout is being written.
  const char* real = "/usr/bin/git";
  const fs::path marca = falsos.pasta() / "clone-terminou";
  teste::executavel(falsos.bin_dir() / "git", std::string("#!/bin/sh\n") +
                                                   "if [ \"$1\" = clone ]; then\n  " + real +
                                                   " \"$@\" || exit\n  sleep 1\n  : > '" + marca.string() +
                                                   "'\n  exit 0\nfi\nexec " + real + " \"$@\"\n");
  configurar(d, {{"apps", {{"web", {{"repo", remoto.string()}, {"install", "test -e '" + marca.string() + "'"}}}}}});
  EXPECT_EQ(chamar(app, "app_preparar", {{"id", "web"}}).valor, OK) << falsos.saida_dos_consoles();
}

}  // namespace
