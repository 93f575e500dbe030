#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "ambiente.h"
#include "apps.h"
#include "locais.h"
#include "processos.h"
#include "resultado_teste.h"
#include "texto.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using plataforma::Filho;
using plataforma::PedidoFilho;

// Started with LUMERIDE_TESTE_AJUDANTE set, this binary is the helper of the
// SIGKILL test instead of a test run: it starts two children through the
// layer, a program and a shell with a grandchild, writes their pids to the
// named file and waits to be killed.
[[maybe_unused]] const bool modo_ajudante = [] {
  const char* arquivo = std::getenv("LUMERIDE_TESTE_AJUDANTE");
  if (!arquivo) return false;
  PedidoFilho p;
  p.argv = {"sleep", "100"};  // a bare name, found on PATH
  auto r = plataforma::iniciar_filho(p);
  const std::string netos = std::string(arquivo) + ".netos";
  auto arvore = plataforma::iniciar_filho(
      plataforma::comando_sh(R"(sleep 100 & echo "$$ $!" > "$1.t"; mv "$1.t" "$1"; wait)", {netos}));
  if (!r || !arvore) _exit(1);
  while (!std::filesystem::exists(netos)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::string tmp = std::string(arquivo) + ".tmp";
  std::ofstream(tmp) << r->pid() << " " << std::ifstream(netos).rdbuf() << "\n";
  std::rename(tmp.c_str(), arquivo);
  for (;;) pause();
}();

struct StatProc {
  char estado = 0;
  pid_t ppid = 0, grupo = 0, sessao = 0;
};

std::optional<StatProc> stat_de(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string linha;
  if (!std::getline(f, linha)) return std::nullopt;
  std::istringstream campos(linha.substr(linha.rfind(')') + 1));
  StatProc s;
  if (!(campos >> s.estado >> s.ppid >> s.grupo >> s.sessao)) return std::nullopt;
  return s;
}

// Running: present under /proc and not a zombie (an orphan's zombie may wait
// for an init that never reaps it).
bool vivo(pid_t pid) {
  auto s = stat_de(pid);
  return s && s->estado != 'Z';
}

template <class Cond>
bool esperar(Cond cond, std::chrono::milliseconds limite = 30s) {
  const auto fim = std::chrono::steady_clock::now() + limite;
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= fim) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The whitespace-separated pids in a file the shell writes whole (by rename).
std::vector<pid_t> pids_do_arquivo(const fs::path& p) {
  EXPECT_TRUE(esperar([&] { return fs::exists(p); })) << p;
  std::istringstream s(teste::ler(p));
  std::vector<pid_t> r;
  for (pid_t pid; s >> pid;) r.push_back(pid);
  return r;
}

Filho iniciar(const PedidoFilho& p) {
  auto r = plataforma::iniciar_filho(p);
  if (!r) throw std::runtime_error("iniciar_filho: " + r.erro());
  return *r;
}

// A child (sh) with a grandchild in its group, and a grandchild that moved to
// a session of its own with a great-grandchild there.
struct Arvore {
  Filho filho;
  std::vector<pid_t> todos;  // the child first
};

const char* const SCRIPT_ARVORE = R"(
sleep 100 & a=$!
setsid sh -c 'sleep 100 & echo $! > "$1.t"; mv "$1.t" "$1"; wait' sh "$2" & b=$!
echo "$a $b" > "$1.t"; mv "$1.t" "$1"
wait)";

// Trees still running at the end of a test are stopped, whatever it asserted.
class Arvores {
 public:
  explicit Arvores(const teste::PastaTemporaria& pasta) : pasta_(pasta) {}
  ~Arvores() {
    for (auto& a : arvores_) plataforma::parar_arvore(a.filho);
  }

  const Arvore& nova() {
    const std::string n = std::to_string(arvores_.size());
    const fs::path netos = pasta_ / ("netos" + n), bisneto = pasta_ / ("bisneto" + n);
    Filho f = iniciar(plataforma::comando_sh(SCRIPT_ARVORE, {netos.string(), bisneto.string()}));
    arvores_.push_back({f, {f.pid()}});
    Arvore& a = arvores_.back();
    for (pid_t pid : pids_do_arquivo(netos)) a.todos.push_back(pid);
    for (pid_t pid : pids_do_arquivo(bisneto)) a.todos.push_back(pid);
    EXPECT_EQ(a.todos.size(), 4u);
    return a;
  }

 private:
  const teste::PastaTemporaria& pasta_;
  std::deque<Arvore> arvores_;  // references handed out stay valid
};

bool todos_mortos(const std::vector<pid_t>& pids) {
  return esperar([&] {
    for (pid_t pid : pids)
      if (vivo(pid)) return false;
    return true;
  });
}

TEST(Processos, IniciaNoProprioGrupoComArgvPastaAmbienteESaidas) {
  teste::PastaTemporaria pasta;
  const fs::path trabalho = pasta / "trabalho", saida = pasta / "saida.txt", erro = pasta / "erro.txt";
  fs::create_directories(trabalho);
  teste::escrever(erro, "conteudo de uma vez anterior, mais longo que o novo\n");
  teste::Variavel herdada("LUMERIDE_TESTE_HERDADA", "herdada");
  teste::Variavel trocada("LUMERIDE_TESTE_TROCADA", "antiga");
  const int sem_cloexec = ::open("/dev/null", O_RDONLY);  // must not reach the child
  ASSERT_GE(sem_cloexec, 0);

  PedidoFilho p = plataforma::comando_sh(
      R"(printf '%s\n' "$1" "$2" "$PWD" "$LUMERIDE_TESTE_HERDADA" "$LUMERIDE_TESTE_TROCADA" "$LUMERIDE_TESTE_NOVA"
cat
echo no-erro >&2
exec sleep 100)",
      {"a b; echo injetado", "$(echo x) `echo y` * \"'"});
  p.pasta = trabalho;
  p.ambiente = {{"LUMERIDE_TESTE_TROCADA", "nova"}, {"LUMERIDE_TESTE_NOVA", "1"}, {"LUMERIDE_TESTE_NOVA", "2"}};
  p.saida = saida;
  p.erro = erro;
  Filho f = iniciar(p);
  ::close(sem_cloexec);

  // Exec'd into sleep: only its three standard streams are open. While sleep
  // starts, the loader holds each library open for a moment; an inherited
  // descriptor would stay.
  ASSERT_TRUE(esperar([&] { return teste::ler("/proc/" + std::to_string(f.pid()) + "/comm") == "sleep\n"; }));
  const fs::path fd = "/proc/" + std::to_string(f.pid()) + "/fd";
  const auto abertos = [&] {
    std::set<std::string> r;
    for (const auto& e : fs::directory_iterator(fd)) r.insert(e.path().filename());
    return r;
  };
  const std::set<std::string> padrao{"0", "1", "2"};
  // Asleep: its start, which opens and closes files of its own (libraries,
  // locale), is over; a process starting runs or waits on the disk instead.
  const auto dormindo = [&] {
    const auto s = stat_de(f.pid());
    return s && s->estado == 'S';
  };
  esperar([&] { return dormindo() && abertos() == padrao; });
  EXPECT_EQ(abertos(), padrao);
  EXPECT_EQ(fs::read_symlink(fd / "0"), "/dev/null");
  EXPECT_EQ(fs::read_symlink(fd / "1"), fs::canonical(saida));
  EXPECT_EQ(fs::read_symlink(fd / "2"), fs::canonical(erro));

  EXPECT_EQ(teste::ler(saida), "a b; echo injetado\n$(echo x) `echo y` * \"'\n" +
                                   fs::canonical(trabalho).string() + "\nherdada\nnova\n2\n");
  EXPECT_EQ(teste::ler(erro), "no-erro\n");

  const auto s = stat_de(f.pid());
  ASSERT_TRUE(s);
  EXPECT_EQ(f.grupo(), f.pid());
  EXPECT_EQ(s->grupo, f.pid());
  EXPECT_NE(s->grupo, ::getpgrp());
  EXPECT_EQ(s->ppid, ::getpid());

  EXPECT_TRUE(plataforma::parar_arvore(f));
  EXPECT_TRUE(esperar([&] { return !vivo(f.pid()); }));
  // Reaped by the layer: no zombie is left under /proc.
  EXPECT_TRUE(esperar([&] { return f.terminou(); }));
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(f.pid())));
}

TEST(Processos, MesmoArquivoParaSaidaEErro) {
  teste::PastaTemporaria pasta;
  PedidoFilho p = plataforma::comando_sh("echo um; echo dois >&2; echo tres");
  p.saida = p.erro = pasta / "log.txt";
  Filho f = iniciar(p);
  ASSERT_TRUE(esperar([&] { return f.terminou(); }));
  EXPECT_EQ(teste::ler(pasta / "log.txt"), "um\ndois\ntres\n");
}

TEST(Processos, FalhasVoltamComoTexto) {
  teste::PastaTemporaria pasta;
  const fs::path sem_x = pasta / "bin" / "lumeride-sem-x";
  teste::escrever(sem_x, "#!/bin/sh\n");
  ::chmod(sem_x.c_str(), 0644);
  const fs::path com_x = pasta / "rel" / "lumeride-com-x";
  teste::escrever(com_x, "#!/bin/sh\n");
  ::chmod(com_x.c_str(), 0755);

  struct Caso {
    const char* nome;
    std::vector<std::string> argv;
    std::optional<fs::path> pasta;
    std::vector<std::pair<std::string, std::string>> ambiente;
    std::optional<std::string> path;
    std::string esperado;
  };
  const std::vector<Caso> casos = {
      {"nome fora do PATH", {"lumeride-programa-inexistente"}, {}, {}, {}, texto::erro_sistema(ENOENT)},
      {"caminho inexistente", {"/nao/existe/programa"}, {}, {}, {}, texto::erro_sistema(ENOENT)},
      {"sem permissao de execucao", {sem_x.string()}, {}, {}, {}, texto::erro_sistema(EACCES)},
      {"nome sem permissao no PATH", {"lumeride-sem-x"}, {}, {}, (pasta / "bin").string(), texto::erro_sistema(EACCES)},
      {"entrada relativa do PATH ignorada", {"lumeride-com-x"}, {}, {}, "rel", texto::erro_sistema(ENOENT)},
      {"pasta inexistente", {"/bin/true"}, pasta / "nao-existe", {}, {}, texto::erro_sistema(ENOENT)},
      {"argumento com nulo", {"/bin/true", std::string("a\0b", 3)}, {}, {}, {}, "argumento com byte nulo"},
      {"sem programa", {}, {}, {}, {}, "nenhum programa para iniciar"},
      {"variavel com =", {"/bin/true"}, {}, {{"A=B", "x"}}, {}, "variavel de ambiente invalida"},
  };
  const fs::path antes = fs::current_path();
  fs::current_path(pasta.caminho());  // where the relative PATH entry would point
  for (const auto& c : casos) {
    std::optional<teste::Variavel> path;
    if (c.path) path.emplace("PATH", *c.path);
    PedidoFilho p;
    p.argv = c.argv;
    p.pasta = c.pasta;
    p.ambiente = c.ambiente;
    EXPECT_EQ(teste::erro_de(plataforma::iniciar_filho(p)), c.esperado) << c.nome;
  }
  fs::current_path(antes);
}

TEST(Processos, PararArvoreAlcancaNetoEmSessaoPropria) {
  teste::PastaTemporaria pasta;
  Arvores arvores(pasta);
  const Arvore& a = arvores.nova();
  ASSERT_EQ(a.todos.size(), 4u);
  const pid_t filho = a.todos[0], neto_grupo = a.todos[1], neto_sessao = a.todos[2], bisneto = a.todos[3];
  // What the tree looks like before the stop.
  EXPECT_EQ(stat_de(neto_grupo)->grupo, filho);
  EXPECT_EQ(stat_de(neto_sessao)->sessao, neto_sessao);
  EXPECT_EQ(stat_de(neto_sessao)->ppid, filho);
  EXPECT_EQ(stat_de(bisneto)->ppid, neto_sessao);
  EXPECT_NE(stat_de(bisneto)->grupo, filho);

  EXPECT_TRUE(plataforma::parar_arvore(a.filho));
  EXPECT_TRUE(todos_mortos(a.todos));
}

TEST(Processos, FilhoMorreQuandoOProgramaLevaSigkill) {
  teste::PastaTemporaria pasta;
  const fs::path arquivo = pasta / "pid";
  const std::string exe = fs::read_symlink("/proc/self/exe");
  std::vector<std::string> env_textos;
  for (char** e = environ; *e; ++e) env_textos.emplace_back(*e);
  env_textos.push_back("LUMERIDE_TESTE_AJUDANTE=" + arquivo.string());
  std::vector<char*> envp;
  for (auto& t : env_textos) envp.push_back(t.data());
  envp.push_back(nullptr);
  std::string arg0 = exe;
  char* argv[] = {arg0.data(), nullptr};
  pid_t ajudante;
  ASSERT_EQ(::posix_spawn(&ajudante, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);

  // A program, and a shell whose own child carries no parent-death signal.
  const auto pids = pids_do_arquivo(arquivo);
  ASSERT_EQ(pids.size(), 3u);
  for (pid_t pid : pids) EXPECT_TRUE(vivo(pid));
  EXPECT_EQ(stat_de(pids[0])->ppid, ajudante);
  EXPECT_EQ(stat_de(pids[1])->ppid, ajudante);
  EXPECT_EQ(stat_de(pids[2])->ppid, pids[1]);

  ::kill(ajudante, SIGKILL);
  ::waitpid(ajudante, nullptr, 0);
  EXPECT_TRUE(todos_mortos(pids));
  for (pid_t pid : pids)
    if (vivo(pid)) ::kill(pid, SIGKILL);
}

TEST(Processos, PidColhidoNuncaESinalizado) {
  PedidoFilho p;
  p.argv = {"/bin/true"};
  Filho f = iniciar(p);
  ASSERT_TRUE(esperar([&] { return f.terminou(); }));
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(f.pid())));
  EXPECT_FALSE(plataforma::parar_arvore(f));

  // Hand the same pid to an unrelated process that leads a group of the same
  // id (needs the right to steer pid allocation), and stop the old handle.
  std::ofstream ultimo("/proc/sys/kernel/ns_last_pid");
  if (!ultimo) GTEST_SKIP() << "pid allocation cannot be steered here";
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  char a0[] = "sleep", a1[] = "100";
  char* argv[] = {a0, a1, nullptr};
  pid_t outro = 0;
  for (int tentativa = 0; tentativa < 20 && outro != f.pid(); ++tentativa) {
    if (outro > 0) ::kill(outro, SIGKILL), ::waitpid(outro, nullptr, 0);
    ultimo << (f.pid() - 1) << std::flush;
    if (::posix_spawn(&outro, "/bin/sleep", nullptr, &attr, argv, environ) != 0) outro = 0;
  }
  posix_spawnattr_destroy(&attr);
  if (outro != f.pid()) {
    if (outro > 0) ::kill(outro, SIGKILL), ::waitpid(outro, nullptr, 0);
    GTEST_SKIP() << "the pid was taken by another process";
  }
  EXPECT_EQ(stat_de(outro)->grupo, outro);
  EXPECT_FALSE(plataforma::parar_arvore(f));
  EXPECT_TRUE(vivo(outro));
  // A kill sent through the old handle would already have decided how it
  // ends: the SIGTERM sent now ends it only if none was.
  ::kill(outro, SIGTERM);
  int estado = 0;
  ::waitpid(outro, &estado, 0);
  EXPECT_TRUE(WIFSIGNALED(estado) && WTERMSIG(estado) == SIGTERM) << "ended by signal " << WTERMSIG(estado);
}

TEST(Processos, PedidosSimultaneosNumaSoThread) {
  std::vector<std::optional<lib::Resultado<Filho>>> r(8);
  {
    std::vector<std::jthread> ts;
    for (auto& x : r)
      ts.emplace_back([&x] { x = plataforma::iniciar_filho(plataforma::comando_sh("exec sleep 100")); });
  }
  std::set<pid_t> pids;
  for (auto& x : r) {
    ASSERT_TRUE(x && x->ok()) << (x ? x->erro() : "sem resposta");
    pids.insert((*x)->pid());
  }
  EXPECT_EQ(pids.size(), r.size());
  int lancadores = 0;
  for (const auto& t : fs::directory_iterator("/proc/self/task"))
    lancadores += teste::ler(t.path() / "comm") == "lumeride-filhos\n";
  EXPECT_EQ(lancadores, 1);
  for (auto& x : r) plataforma::parar_arvore(**x);
  EXPECT_TRUE(todos_mortos({pids.begin(), pids.end()}));
}

TEST(AppsParar, RemoveEParaSoAArvoreDoId) {
  teste::PastaTemporaria pasta;
  Arvores arvores(pasta);
  const Arvore& a1 = arvores.nova();
  const Arvore& a2 = arvores.nova();
  apps::Processos p;
  ASSERT_EQ(p.registrar(a1.filho), "boot1");
  ASSERT_EQ(p.registrar(a2.filho), "boot2");

  EXPECT_TRUE(apps::parar(p, "boot1"));
  EXPECT_TRUE(todos_mortos(a1.todos));
  EXPECT_FALSE(apps::parar(p, "boot1"));
  EXPECT_FALSE(apps::parar(p, "boot9"));
  EXPECT_EQ(p.ids(), std::vector<std::string>{"boot2"});
  for (pid_t pid : a2.todos) EXPECT_TRUE(vivo(pid));
}

TEST(AppsPararTodos, EsvaziaORegistroEParaTodasAsArvores) {
  teste::PastaTemporaria pasta;
  Arvores arvores(pasta);
  apps::Processos p;
  std::vector<pid_t> todos;
  for (int i = 1; i <= 3; ++i) {
    const Arvore& a = arvores.nova();
    p.registrar(a.filho);
    todos.insert(todos.end(), a.todos.begin(), a.todos.end());
  }
  apps::parar_todos(p);
  EXPECT_TRUE(p.ids().empty());
  EXPECT_TRUE(todos_mortos(todos));
  apps::parar_todos(p);  // an empty registry is no error
  EXPECT_TRUE(p.ids().empty());
  EXPECT_EQ(p.registrar(arvores.nova().filho), "boot4");  // ids are never given twice
  apps::parar_todos(p);
}

TEST(LocaisParar, ParaOsSlotsOcupadosEPulaOsVazios) {
  struct Caso {
    bool hub, worker;
  } casos[] = {{true, true}, {true, false}, {false, true}, {false, false}};
  for (const auto& c : casos) {
    SCOPED_TRACE(testing::Message() << "hub " << c.hub << ", worker " << c.worker);
    teste::PastaTemporaria pasta;
    Arvores arvores(pasta);
    locais::Locais l;
    std::vector<pid_t> todos;
    if (c.hub) {
      const Arvore& a = arvores.nova();
      l.trocar_hub(a.filho);
      todos.insert(todos.end(), a.todos.begin(), a.todos.end());
    }
    if (c.worker) {
      const Arvore& a = arvores.nova();
      l.instalar_worker(a.filho, l.vez_worker());
      todos.insert(todos.end(), a.todos.begin(), a.todos.end());
    }
    locais::parar(l);
    EXPECT_FALSE(l.hub());
    EXPECT_FALSE(l.worker());
    EXPECT_TRUE(todos_mortos(todos));
  }
}

}  // namespace
