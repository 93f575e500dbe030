/*
 * Checks how apps.yml entries are looked up, run in a console, started, stopped and waited for,
 * partly by direct calls and partly by commands sent to a fake app. The command tests write a tree
 * into a temporary data folder, call by name and compare the reply, then look at side effects:
 * recorded calls of fake programs, files, live pids and log records. Programs run apart from the
 * reply, so their effects are polled for. The wait limits belong to the whole process;
 * LimiteDaPorta sets them and puts them back. Ouvinte supplies ports whose opening a test
 * controls.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app_falsa.h"
#include "apps.h"
#include "dados.h"
#include "falsos.h"
#include "console.h"
#include "resultado_teste.h"
#include "texto.h"

namespace {

using teste::log_de;
using teste::vivo;

using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using teste::chamar;
using teste::esperar_que;

// Writes the tree as JSON text, which a YAML reader accepts. Calling it again replaces the whole
// configuration, so entries from an earlier call are gone.
void configurar(const teste::PastaDados& d, const json& arvore) { teste::escrever(d / "apps.yml", arvore.dump()); }

// Polls until the file exists, then reads the pids separated by blanks. The writer must put the
// file in place complete, by a rename, or a half-written list could be read. EXPECT is used
// because ASSERT cannot return from a function with a value, so callers check the size before
// indexing.
std::vector<pid_t> pids_de(const fs::path& arquivo) {
  EXPECT_TRUE(esperar_que([&] { return fs::exists(arquivo); })) << arquivo;
  std::istringstream s(teste::ler(arquivo));
  std::vector<pid_t> r;
  for (pid_t p; s >> p;) r.push_back(p);
  return r;
}

// A port of 127.0.0.1 given by the system and held for the life of the
// object: connections are refused until escutar(), and no other process can
// take the port meanwhile.
class Ouvinte {
 public:
  // Port 0 in the zeroed address asks the kernel for a free port. SOCK_CLOEXEC keeps programs
  // started by the tests from inheriting the socket, which would hold the port after this object
  // closes it.
  Ouvinte() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    // getsockname runs only after a successful bind and overwrites the address with the port
    // really given. If bind fails, the port stays 0 and ok() is false.
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), n) == 0 &&
          ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) == 0;
    porta_ = ntohs(a.sin_port);
  }
  ~Ouvinte() { ::close(fd_); }
  Ouvinte(const Ouvinte&) = delete;
  Ouvinte& operator=(const Ouvinte&) = delete;

  // A failure sticks: once ok_ is false, listen is not tried again. Nothing here accepts
  // connections; the kernel completes them into the queue, which is enough for a connect to
  // succeed. The queue of 8 has to hold the connections a test makes, up to eight waits on one
  // port.
  bool escutar() { return ok_ = ok_ && ::listen(fd_, 8) == 0; }
  bool ok() const { return ok_; }
  // In host byte order, ready to be put in the configuration.
  std::uint16_t porta() const { return porta_; }

 private:
  int fd_;
  // True while each socket call made so far has succeeded. Tests assert it first, since a wait on
  // port 0 would prove nothing.
  bool ok_ = false;
  std::uint16_t porta_ = 0;
};

// How long app_esperar waits for a port: ample, and short only where a test
// waits for it to run out (the program's own is a minute). Each try is refused
// or accepted at once here, never cut by its own limit.
struct LimiteDaPorta {
  explicit LimiteDaPorta(std::chrono::milliseconds limite) { definir(limite); }
  // Puts the defaults back, so a short limit set here does not reach tests that run later in the
  // same process.
  ~LimiteDaPorta() { apps::definir_limites({}); }
  // Can be called again in the middle of a test to change from an ample limit to a short one. It
  // starts from a fresh Limites, so fields not set here, such as clone and install, return to
  // their defaults.
  void definir(std::chrono::milliseconds limite) {
    apps::Limites l;
    l.porta = limite;
    l.pausa = 100ms;
    l.tentativa = 30s;
    apps::definir_limites(l);
  }
};

// --- entries -------------------------------------------------------------------

TEST(AppsEntradas, BuscarSoAchaMapeamentos) {
  teste::PastaDados d;
  // One real mapping among a string, a null and a list. The list is spelled json::array() because
  // a bare {} would become null.
  configurar(d, {{"apps", {{"a", {{"mode", "shell"}}}, {"texto", "x"}, {"nulo", nullptr}, {"lista", json::array()}}}});
  const auto r = apps::buscar("a");
  ASSERT_TRUE(r) << r.erro();
  EXPECT_EQ(r->id, "a");
  EXPECT_EQ(r->entrada, (json{{"mode", "shell"}}));
  EXPECT_TRUE(r->arvore.contains("apps"));
  // A value of the wrong type gives the same error as an absent id. The empty id is no special
  // case and leaves two spaces in the message.
  for (const std::string id : {"texto", "nulo", "lista", "falta", ""})
    EXPECT_EQ(teste::erro_de(apps::buscar(id)), "app " + id + " nao esta no apps.yml") << id;
  // The new tree has no "apps" key at all. Getting the error for "a", found a moment ago, also
  // shows that the configuration is read again on each lookup.
  configurar(d, {{"outra", 1}});
  EXPECT_EQ(teste::erro_de(apps::buscar("a")), "app a nao esta no apps.yml");
}

TEST(AppsEntradas, Porta) {
  // Both ends of the 16-bit range are accepted, 0 included, and 65536 is the first value past it.
  // A float counts when it is whole, so 8080.0 gives 8080 while 80.5 gives nothing. Strings and
  // booleans are not converted.
  const std::vector<std::pair<json, std::optional<std::uint16_t>>> casos = {
      {0, 0},          {65535, 65535},       {8080.0, 8080},         {65536, std::nullopt},
      {-1, std::nullopt}, {80.5, std::nullopt}, {"8080", std::nullopt}, {true, std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& [valor, esperado] : casos) EXPECT_EQ(apps::porta({{"port", valor}}), esperado) << valor;
  EXPECT_EQ(apps::porta(json::object()), std::nullopt);
}

TEST(AppsEntradas, AlvoEDestinoSsh) {
  const json arvore = {{"targets", {{"lab", {{"kind", "ssh"}, {"host", "lab"}, {"user", "me"}}}, {"texto", "x"}}}};
  // Builds a found app by hand, with the shared tree and the given entry, so no apps.yml is
  // needed.
  const auto alvo = [&](json entrada) { return apps::alvo({"x", arvore, std::move(entrada)}); };
  EXPECT_EQ(alvo({{"target", "lab"}}), arvore["targets"]["lab"]);
  const json local = {{"kind", "local"}};
  // An unknown name, an empty one, one that leads to a non-mapping and one that is not a string
  // all fall back to the local target instead of failing.
  for (const json& t : {json("nenhum"), json(""), json("texto"), json(3)}) EXPECT_EQ(alvo({{"target", t}}), local) << t;
  EXPECT_EQ(alvo(json::object()), local);

  // A user that is absent or not a string is left out, so user 5 gives just "lab"; a string that
  // is empty or has a space or non-ASCII bytes refuses the whole destination. The host may contain
  // dots, hyphens and underscores but not begin with a hyphen, which ssh would read as an option,
  // nor with an underscore. An "@" in it is refused too.
  const std::vector<std::pair<json, std::optional<std::string>>> casos = {
      {{{"host", "lab"}, {"user", "me"}}, "me@lab"},
      {{{"host", "lab.example-1_x"}}, "lab.example-1_x"},
      {{{"host", "lab"}, {"user", 5}}, "lab"},
      {{{"host", "lab"}, {"user", ""}}, std::nullopt},
      {{{"host", "lab"}, {"user", "a b"}}, std::nullopt},
      {{{"host", "lab"}, {"user", "jos\xc3\xa9"}}, std::nullopt},
      {{{"host", "-oProxyCommand=x"}}, std::nullopt},
      {{{"host", "_lab"}}, std::nullopt},
      {{{"host", "a@b"}}, std::nullopt},
      {{{"host", 5}}, std::nullopt},
      {json::object(), std::nullopt},
  };
  for (const auto& [a, esperado] : casos) EXPECT_EQ(apps::destino_ssh(a), esperado) << a;
}

TEST(AppsEntradas, PastaDoApp) {
  teste::PastaDados d;
  // The id is fixed as "web", which is the folder name when the entry has no usable "dir".
  const auto pasta = [&](json arvore, json entrada) { return apps::pasta_app({"web", arvore, entrada}); };
  EXPECT_EQ(pasta(json::object(), json::object()), d / "store" / "web");
  EXPECT_EQ(pasta({{"store", "/srv/apps"}}, json::object()), fs::path("/srv/apps/web"));
  // Relative parts nest: data folder, then store, then dir. In the next case an absolute dir
  // replaces the store altogether, so /srv/apps with /opt/w gives /opt/w.
  EXPECT_EQ(pasta({{"store", "s/t"}}, {{"dir", "w"}}), d / "s/t/w");
  EXPECT_EQ(pasta({{"store", "/srv/apps"}}, {{"dir", "/opt/w"}}), fs::path("/opt/w"));
  // A store that is not a string and an empty dir both take their defaults. An empty store does
  // not: the case below expects the app directly under the data folder.
  EXPECT_EQ(pasta({{"store", 3}}, {{"dir", ""}}), d / "store" / "web");
  EXPECT_EQ(pasta({{"store", ""}}, json::object()).lexically_normal(), d / "web");
}

// --- app_executar ----------------------------------------------------------------

TEST(AppExecutar, LinhasDeComandoETextosDeErro) {
  struct Caso {
    const char* nome;
    json entrada;
    std::string erro;                 // empty: it runs
    std::string programa;             // the fake that must have been called
    std::vector<std::string> argv;    // and with what
  };
  const std::vector<Caso> casos = {
      {"imagem sem porta", {{"mode", "image"}, {"image", "nginx"}}, "", "docker",
       {"run", "-d", "--rm", "-p", "8080:8080", "--", "nginx"}},
      {"imagem com porta", {{"mode", "image"}, {"image", "reg.example:5000/a/b:1.2@sha256:ab"}, {"port", 9000}}, "",
       "docker", {"run", "-d", "--rm", "-p", "9000:9000", "--", "reg.example:5000/a/b:1.2@sha256:ab"}},
      {"porta invalida", {{"mode", "image"}, {"image", "-x"}, {"port", 70000}}, "", "docker",
       {"run", "-d", "--rm", "-p", "8080:8080", "--", "-x"}},
      {"imagem remota", {{"mode", "image"}, {"image", "nginx"}, {"worker", "lab-1"}}, "", "ssh",
       {"--", "lab-1", "docker run -d --rm -p 8080:8080 -- nginx"}},
      {"shell remoto", {{"mode", "shell"}, {"cmd", "echo \"$HOME\" 'a b'"}, {"worker", "lab"}}, "", "ssh",
       {"--", "lab", "echo \"$HOME\" 'a b'"}},
      {"sem modo", {{"cmd", "x"}}, "modo None nao executa nada", "", {}},
      {"modo vazio", {{"mode", ""}}, "modo None nao executa nada", "", {}},
      {"modo nao texto", {{"mode", 1}}, "modo None nao executa nada", "", {}},
      {"modo maiusculo", {{"mode", "Shell"}}, "modo Some(\"Shell\") nao executa nada", "", {}},
      {"modo com escapes", {{"mode", "a\"b\\c\n\x01"}}, "modo Some(\"a\\\"b\\\\c\\n\\u{1}\") nao executa nada", "", {}},
      {"modo http", {{"mode", "http"}}, "modo Some(\"http\") nao executa nada", "", {}},
      {"shell sem cmd", {{"mode", "shell"}}, "app sem cmd", "", {}},
      {"shell cmd vazio", {{"mode", "shell"}, {"cmd", ""}}, "app sem cmd", "", {}},
      {"imagem ausente", {{"mode", "image"}, {"image", ""}}, "app sem image", "", {}},
      {"imagem com ;", {{"mode", "image"}, {"image", "nginx;id"}}, "image invalida", "", {}},
      {"imagem com espaco", {{"mode", "image"}, {"image", "a b"}}, "image invalida", "", {}},
      {"imagem nao ascii", {{"mode", "image"}, {"image", "caf\xc3\xa9"}}, "image invalida", "", {}},
      {"worker com usuario", {{"mode", "shell"}, {"cmd", "x"}, {"worker", "me@lab"}}, "worker invalido", "", {}},
      {"worker com hifen", {{"mode", "shell"}, {"cmd", "x"}, {"worker", "-oX=y"}}, "worker invalido", "", {}},
  };
  teste::AppFalsa app;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // The data folder and the fakes are new for each case, so calls recorded in one cannot satisfy
    // the next. The app itself is shared.
    teste::PastaDados d;
    teste::Falsos falsos;
    configurar(d, {{"apps", {{"x", c.entrada}}}});
    const auto r = chamar(app, "app_executar", {{"id", "x"}});
    if (!c.erro.empty()) {
      EXPECT_EQ(r.ok, false);
      EXPECT_EQ(r.valor, c.erro);
      // A refused entry must not open a terminal: validation comes before the console.
      EXPECT_TRUE(falsos.chamadas("x-terminal-emulator").empty());
      continue;
    }
    EXPECT_TRUE(r.ok) << r.valor;
    // The reply says only that the console opened. Its "out" is empty and the program may not have
    // run yet, hence the polling below.
    EXPECT_EQ(r.valor, (json{{"code", 0}, {"out", ""}}));
    ASSERT_TRUE(esperar_que([&] { return !falsos.chamadas(c.programa).empty(); })) << falsos.saida_dos_consoles();
    EXPECT_EQ(falsos.chamadas(c.programa), std::vector<std::vector<std::string>>{c.argv});
    const auto terminal = falsos.chamadas("x-terminal-emulator");
    // Exactly one console, and a stop here before the element is indexed.
    ASSERT_EQ(terminal.size(), 1u);
    // Only the terminal's own options are compared; what follows "-e" is how the console wraps the
    // command.
    EXPECT_EQ(std::vector<std::string>(terminal[0].begin(), terminal[0].begin() + 3),
              (std::vector<std::string>{"-T", "Lumeride", "-e"}));
  }
}

TEST(AppExecutar, ShellLocalRodaALinhaNumShellEDepoisUmInterativo) {
  teste::PastaDados d;
  teste::Falsos falsos;
  falsos.adicionar("meushell");
  // SHELL names a fake, so the interactive shell that follows the command records its call and
  // ends instead of waiting for input.
  teste::Variavel shell("SHELL", (falsos.pasta() / "bin" / "meushell").string());
  const fs::path saida = d / "saida.txt";
  // The arithmetic is there to prove that a shell read the line: 40+2 must arrive as 42, where a
  // literal pass would leave the expression itself.
  configurar(d, {{"apps", {{"x", {{"mode", "shell"}, {"cmd", "printf %s \"$((40+2))\" > '" + saida.string() + "'"}}},
                           {"nada", {{"mode", "shell"}, {"cmd", "x"}}}}}});
  teste::AppFalsa app;
  EXPECT_EQ(chamar(app, "app_executar", {{"id", "x"}}).valor, (json{{"code", 0}, {"out", ""}}));
  // The interactive shell comes after the command, so once its call is recorded the output file is
  // complete and can be read without another wait.
  ASSERT_TRUE(esperar_que([&] { return !falsos.chamadas("meushell").empty(); }));
  EXPECT_EQ(teste::ler(saida), "42");
  EXPECT_EQ(falsos.chamadas("meushell"), std::vector<std::vector<std::string>>{{"-i"}});

  const auto r = chamar(app, "app_executar", {{"id", "outro"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.valor, "app outro nao esta no apps.yml");
}

// --- the visible console ----------------------------------------------------------

TEST(Console, EscolheOTerminalEOModoDeCadaUm) {
  struct Caso {
    const char* nome;
    std::vector<std::string> presentes;
    std::optional<std::string> terminal_var;
    std::vector<std::string> esperado;  // after the program's path; empty: none found
    std::string programa;
  };
  // Each terminal takes the title and the command in its own way: kitty has no flag before the
  // command, gnome-terminal uses "--" and xfce4-terminal "-x". An unknown name in TERMINAL gets
  // the xterm form. If TERMINAL names a program that is not found, the search goes on among the
  // known ones.
  const std::vector<Caso> casos = {
      {"so xterm", {"xterm"}, std::nullopt, {"-T", "t", "-e"}, "xterm"},
      {"x-terminal-emulator antes", {"xterm", "x-terminal-emulator"}, std::nullopt, {"-T", "t", "-e"},
       "x-terminal-emulator"},
      {"TERMINAL kitty", {"xterm", "kitty"}, "kitty", {"-T", "t"}, "kitty"},
      {"TERMINAL desconhecido", {"xterm", "meuterm"}, "meuterm", {"-T", "t", "-e"}, "meuterm"},
      {"TERMINAL gnome", {"gnome-terminal"}, "gnome-terminal", {"--title", "t", "--"}, "gnome-terminal"},
      {"TERMINAL konsole", {"konsole"}, "konsole", {"-p", "tabtitle=t", "-e"}, "konsole"},
      {"TERMINAL ausente", {"xfce4-terminal"}, "nao-ha", {"-T", "t", "-x"}, "xfce4-terminal"},
      {"nenhum", {}, "nao-ha", {}, ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // Starts with no fakes at all, so that only those in "presentes" can be found.
    teste::Falsos falsos(std::vector<std::string>{});
    for (const auto& n : c.presentes) falsos.adicionar(n);
    // The folder must exist even when a case adds nothing to it. PATH then holds this folder
    // alone, which hides the terminals installed on the machine.
    fs::create_directories(falsos.bin_dir());
    teste::Variavel path("PATH", falsos.bin_dir().string());
    teste::Variavel terminal("TERMINAL", c.terminal_var);
    const auto r = plataforma::terminal("t");
    if (c.esperado.empty()) {
      EXPECT_FALSE(r);
      // With no terminal, opening a console reports the error and does not run the command.
      EXPECT_EQ(teste::erro_de(plataforma::abrir_console("t", "true", {}, std::nullopt)),
                "nenhum emulador de terminal encontrado (defina TERMINAL)");
      continue;
    }
    ASSERT_TRUE(r);
    // The first element is the full path found through PATH, not the bare name.
    std::vector<std::string> esperado{(falsos.bin_dir() / c.programa).string()};
    esperado.insert(esperado.end(), c.esperado.begin(), c.esperado.end());
    EXPECT_EQ(*r, esperado);
  }
}

TEST(Console, ValoresChegamComoParametrosForaDaSessaoDoPrograma) {
  teste::Falsos falsos;
  const fs::path saida = falsos.pasta() / "saida.txt";
  const fs::path pasta = falsos.pasta() / "trabalho";
  fs::create_directories(pasta);
  // Text that a shell would split, expand or run if it were pasted into the script. The third
  // value is the output path, which the script needs as $3.
  const std::vector<std::string> valores = {"a b; echo injetado", "$(echo x) `echo y` * \"'", saida.string()};
  // The script refers to its values only as $1 to $3, so their text is never parsed as code. Field
  // 6 of /proc/PID/stat is the session id of the shell. The output goes to a .t name and is then
  // renamed, so the file's existence means that it is complete.
  ASSERT_EQ(teste::erro_de(apps::abrir_console("titulo", {R"(s=$(cut -d' ' -f6 /proc/$$/stat)
printf '%s\n' "$1" "$2" "$PWD" "$s" > "$3.t"; mv "$3.t" "$3")",
                                                           valores},
                                               pasta)),
            std::nullopt);
  ASSERT_TRUE(esperar_que([&] { return fs::exists(saida); }));
  std::istringstream linhas(teste::ler(saida));
  std::vector<std::string> l;
  for (std::string x; std::getline(linhas, x);) l.push_back(x);
  // Four lines mean that no value was split or expanded into more; the indexes below depend on it.
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0], valores[0]);
  EXPECT_EQ(l[1], valores[1]);
  // The folder is compared in canonical form, since the temporary path may pass through a symbolic
  // link.
  EXPECT_EQ(l[2], fs::canonical(pasta).string());
  EXPECT_NE(l[3], std::to_string(::getsid(0)));  // not in the program's session
  EXPECT_EQ(falsos.chamadas("x-terminal-emulator")[0][1], "titulo");
}

// --- app_subir, app_parar -----------------------------------------------------------

TEST(AppSubir, ArvoreInteiraParaENumeracaoDosBoots) {
  teste::PastaDados d;
  const fs::path pids = d / "pids", pwd = d / "pwd";
  // The existing folder is what makes the server run there; without it, "cwd" would be used.
  fs::create_directories(d / "store" / "srv");
  // The srv command records its folder, forks a sleep, and writes its own pid ($$) and the child's
  // ($!) through a rename. The final wait keeps the shell alive as parent, so there are two
  // processes to stop.
  configurar(d, {{"apps",
                  {{"srv", {{"start", {{"cmd", "pwd > '" + pwd.string() + "'; sleep 100 & echo \"$$ $!\" > '" +
                                                   pids.string() + ".t'; mv '" + pids.string() + ".t' '" +
                                                   pids.string() + "'; wait"},
                                       {"cwd", "/"}}}}},
                   {"ruim", {{"start", {{"cmd", "true"}, {"cwd", "/nao/existe"}}}}},
                   {"semcmd", {{"start", {{"cwd", "/"}}}}},
                   {"cmdvazio", {{"start", {{"cmd", ""}}}}},
                   {"outro", {{"start", {{"cmd", "exec sleep 100"}}}}}}}});
  teste::AppFalsa app;

  EXPECT_EQ(chamar(app, "app_subir", {{"id", "srv"}}).valor, (json{{"id", "boot1"}}));
  const auto falhas = std::vector<std::pair<std::string, std::string>>{
      {"ruim", texto::erro_sistema(ENOENT)},
      {"semcmd", "app sem start.cmd"},
      {"cmdvazio", "app sem start.cmd"},
      {"nenhum", "app nenhum nao esta no apps.yml"},
  };
  for (const auto& [id, erro] : falhas) {
    const auto r = chamar(app, "app_subir", {{"id", id}});
    EXPECT_FALSE(r.ok) << id;
    EXPECT_EQ(r.valor, erro) << id;
  }
  // Four failed starts came between, yet this one is boot2: a number is used only when a server
  // really starts.
  EXPECT_EQ(chamar(app, "app_subir", {{"id", "outro"}}).valor, (json{{"id", "boot2"}}));

  // The server and the child it forked; it ran in the app's folder, not in cwd.
  const auto arvore = pids_de(pids);
  // The pids are indexed below, so an incomplete list has to stop the test here.
  ASSERT_EQ(arvore.size(), 2u);
  for (pid_t p : arvore) EXPECT_TRUE(vivo(p));
  EXPECT_EQ(teste::ler(pwd), fs::canonical(d / "store" / "srv").string() + "\n");
  const auto subiu = log_de(d, "app-subiu");
  // The failed starts leave no record in the log either.
  ASSERT_EQ(subiu.size(), 2u);
  EXPECT_EQ(subiu[0]["app"], "srv");
  // The logged pid is the shell that ran the command, as its own $$ shows.
  EXPECT_EQ(subiu[0]["pid"], arvore[0]);
  EXPECT_EQ(subiu[1]["app"], "outro");

  EXPECT_EQ(chamar(app, "app_parar", {{"id", "boot1"}}).valor, true);
  // Both must die. Ending only the shell would leave the sleep running as an orphan.
  EXPECT_TRUE(esperar_que([&] { return !vivo(arvore[0]) && !vivo(arvore[1]); }));
  // Stopping is not repeatable: the first stop removes boot1, so a second one answers false, just
  // as for an id that was never given.
  EXPECT_EQ(chamar(app, "app_parar", {{"id", "boot1"}}).valor, false);
  EXPECT_EQ(chamar(app, "app_parar", {{"id", "boot7"}}).valor, false);
  const pid_t outro = subiu[1]["pid"];
  // Stopping boot1 must leave boot2 alone. Its command uses exec, so the logged pid is the sleep
  // itself.
  EXPECT_TRUE(vivo(outro));
  // Ends what is still running; otherwise the sleep could outlive the test.
  apps::parar_todos(app.processos());
  EXPECT_TRUE(esperar_que([&] { return !vivo(outro); }));
}

TEST(AppSubir, SemPastaUsaCwdESshRecebeDestinoEComando) {
  teste::PastaDados d;
  teste::Falsos falsos;
  const fs::path pwd = d / "pwd", cwd = d / "outra";
  fs::create_directories(cwd);
  // No folder is created in the store for these apps, so "local" has to run in its cwd. The target
  // "ruim" has a space in its user, which makes the ssh destination invalid.
  configurar(d, {{"targets",
                  {{"lab", {{"kind", "ssh"}, {"host", "lab"}, {"user", "me"}}},
                   {"ruim", {{"kind", "ssh"}, {"host", "lab"}, {"user", "a b"}}},
                   {"perto", {{"kind", "local"}}}}},
                 {"apps",
                  {{"local", {{"target", "perto"}, {"start", {{"cmd", "pwd > '" + pwd.string() + "'"}, {"cwd", cwd.string()}}}}},
                   {"remoto", {{"target", "lab"}, {"start", {{"cmd", "serve --port 80 'x y'"}}}}},
                   {"invalido", {{"target", "ruim"}, {"start", {{"cmd", "serve"}}}}}}}});
  teste::AppFalsa app;
  EXPECT_TRUE(chamar(app, "app_subir", {{"id", "local"}}).ok);
  // Waits for content, not just for the file: the redirection creates it empty before pwd writes.
  ASSERT_TRUE(esperar_que([&] { return !teste::ler(pwd).empty(); }));
  EXPECT_EQ(teste::ler(pwd), fs::canonical(cwd).string() + "\n");

  // The local start above took boot1; local and ssh servers share one numbering.
  EXPECT_EQ(chamar(app, "app_subir", {{"id", "remoto"}}).valor, (json{{"id", "boot2"}}));
  ASSERT_TRUE(esperar_que([&] { return !falsos.chamadas("ssh").empty(); }));
  // The command stays one argument with its quotes intact, to be parsed by the remote shell.
  EXPECT_EQ(falsos.chamadas("ssh")[0], (std::vector<std::string>{"--", "me@lab", "serve --port 80 'x y'"}));
  EXPECT_EQ(chamar(app, "app_subir", {{"id", "invalido"}}).valor, "alvo ssh invalido");
  apps::parar_todos(app.processos());
}

// --- app_esperar, porta_responde ------------------------------------------------------

TEST(AppEsperar, PortaQueAbreDepoisEPortaQueNuncaAbre) {
  // Declared first, so it is destroyed last: the defaults return only after the app is gone.
  LimiteDaPorta limite(60s);
  teste::PastaDados d;
  Ouvinte tarde, nunca;
  ASSERT_TRUE(tarde.ok() && nunca.ok());
  configurar(d, {{"apps",
                  {{"tarde", {{"port", tarde.porta()}}}, {"nunca", {{"port", nunca.porta()}}}, {"sem", {{"port", "80"}}}}}});
  teste::AppFalsa app;

  // Taken before the thread starts, so the port cannot open less than 800ms after this moment and
  // the lower bound below holds.
  const auto inicio = std::chrono::steady_clock::now();
  std::jthread abrir([&] {
    std::this_thread::sleep_for(800ms);
    tarde.escutar();
  });
  EXPECT_EQ(chamar(app, "app_esperar", {{"id", "tarde"}}).valor, (json{{"up", true}}));
  EXPECT_GE(std::chrono::steady_clock::now() - inicio, 800ms);
  // The thread writes ok_ without a lock, so it must have ended before ok() is read.
  abrir.join();
  ASSERT_TRUE(tarde.ok());
  EXPECT_EQ(chamar(app, "porta_responde", {{"porta", tarde.porta()}}).valor, true);

  // The port here never opens and the wait runs its full length, so the limit drops to 3s. The
  // elapsed time below shows that refused tries do not end it early.
  limite.definir(3s);
  const auto antes = std::chrono::steady_clock::now();
  EXPECT_EQ(chamar(app, "app_esperar", {{"id", "nunca"}}).valor, (json{{"up", false}}));
  EXPECT_GE(std::chrono::steady_clock::now() - antes, 3s);
  EXPECT_EQ(chamar(app, "porta_responde", {{"porta", nunca.porta()}}).valor, false);

  // A port given as the string "80" counts as no port.
  EXPECT_EQ(chamar(app, "app_esperar", {{"id", "sem"}}).valor, "app sem port");
  EXPECT_EQ(chamar(app, "app_esperar", {{"id", "falta"}}).valor, "app falta nao esta no apps.yml");
}

// The wait for the server a window started ends when that server ends: a
// start command that fails answers at once, with its exit code, not after
// the port's whole limit.
TEST(AppEsperar, ServidorQueTerminaEncerraAEspera) {
  LimiteDaPorta limite(60s);
  teste::PastaDados d;
  Ouvinte nunca;
  ASSERT_TRUE(nunca.ok());
  configurar(d, {{"apps", {{"quebra", {{"port", nunca.porta()}, {"start", {{"cmd", "exit 7"}}}}}}}});
  teste::AppFalsa app;
  // The id from app_subir is what ties the wait below to this particular server.
  const auto id = chamar(app, "app_subir", {{"id", "quebra"}}).valor["id"];
  ASSERT_TRUE(id.is_string());
  const auto antes = std::chrono::steady_clock::now();
  EXPECT_EQ(chamar(app, "app_esperar", {{"id", "quebra"}, {"registro", id}}).valor, (json{{"encerrado", 7}, {"up", false}}));
  // 20s is far below the 60s limit, so passing means the exit ended the wait, with some slack for
  // a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - antes, 20s);
  // Without the server's id (or with one that names nothing) the wait is the port's alone.
  limite.definir(1s);
  // The reply has no "encerrado", although the server has already ended: the exit is seen only
  // through a matching id.
  EXPECT_EQ(chamar(app, "app_esperar", {{"id", "quebra"}, {"registro", "boot99"}}).valor, (json{{"up", false}}));
}

TEST(AppEsperar, EsperasNaoAtrasamOutrosComandos) {
  LimiteDaPorta limite(60s);
  teste::PastaDados d;
  // Both ports are held, but only "aberta" listens from the start; "fechada" refuses until the
  // test opens it.
  Ouvinte fechada, aberta;
  ASSERT_TRUE(fechada.ok() && aberta.escutar());
  configurar(d, {{"apps", {{"x", {{"port", fechada.porta()}}}}}});
  teste::AppFalsa app;  // its pool starts with 4 workers
  // Eight waits, sent before the next call, that last until the port opens.
  std::vector<std::future<json>> esperas;
  for (int i = 0; i < 8; ++i) {
    // Shared, because the responder's lambda keeps the promise alive after this loop step ends and
    // until the reply comes.
    auto p = std::make_shared<std::promise<json>>();
    esperas.push_back(p->get_future());
    lib::despachar(app, "app_esperar", {{"id", "x"}}, lib::Responder([p](bool, const json& v) { p->set_value(v); }));
  }
  // Eight waits are twice the workers. If each one blocked a worker, this call would sit in the
  // queue until waits ran out at 60s.
  EXPECT_EQ(chamar(app, "porta_responde", {{"porta", aberta.porta()}}).valor, true);
  // Shows that the call above was answered while all eight were still pending, not after some had
  // freed a worker.
  for (auto& e : esperas) EXPECT_NE(e.wait_for(0s), std::future_status::ready) << "a wait ended before its port opened";
  ASSERT_TRUE(fechada.escutar());
  for (auto& e : esperas) {
    // Checked before get(), which would block without limit if a reply never came.
    ASSERT_EQ(e.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(e.get(), (json{{"up", true}}));
  }
}

}  // namespace
