// The update hand-over: every refusal of `atualizar` against a local package
// server (nothing left behind, each logged), the progress events, one call at
// a time, and the hand-over script itself run over a throwaway installation.
// A hand-over that succeeds is run end to end on the installed program
// (tests/integracao/atualizacao.test.mjs): here it would replace the tests.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "ambiente.h"
#include "app_falsa.h"
#include "falsos.h"
#include "servidor_http.h"
#include "sistema.h"
#include "texto.h"

using namespace std::chrono_literals;
using json = nlohmann::json;
using teste::ServidorHttp;
namespace fs = std::filesystem;

namespace {

// Hashes `b` in one call. OpenSSL writes the digest length into `n`, so only those 32 bytes are
// turned into hex, 64 characters in all. The cases that shorten or lengthen the digest by one
// character start from that length. The size is passed explicitly, so NUL bytes inside a package
// are hashed like the rest.
std::string sha256(std::string_view b) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(b.data(), b.size(), d, &n, EVP_sha256(), nullptr);
  return texto::hex(std::string_view(reinterpret_cast<const char*>(d), n));
}

// `versao` is a json value, not a string, so that a case can pass the number 2. The default is one
// step above the 1.10.14 named in the refusals: a caller that leaves it out gets past the version
// check and reaches the one it is after.
json manifesto(const std::string& url, const std::string& sha, const json& versao = "1.10.15") {
  return {{"desktop", {{"versao", versao}, {"linux", {{"tar", {{"url", url}, {"sha256", sha}}}}}}}};
}

// Reads one JSON object per line and keeps those whose `ev` matches, in file order. A line that is
// not JSON throws and fails the test. The log is never cleared here, so callers compare running
// totals.
std::vector<json> registros(const teste::PastaDados& d, const std::string& ev) {
  std::vector<json> r;
  std::istringstream s(teste::ler(d / "lumeride.log"));
  for (std::string l; std::getline(s, l);)
    if (!l.empty() && json::parse(l)["ev"] == ev) r.push_back(json::parse(l));
  return r;
}

// Direct entries only, in no particular order. A missing folder throws, so an empty result means
// the folder exists and holds nothing.
std::vector<fs::path> conteudo(const fs::path& p) {
  std::vector<fs::path> r;
  for (const auto& e : fs::directory_iterator(p)) r.push_back(e.path());
  return r;
}

// Copies the payloads under the app's lock, because one test polls this while `atualizar` is still
// emitting events on another thread. The copy can then be read without the lock.
std::vector<json> progressos(teste::AppFalsa& app) {
  std::lock_guard l(app.trava);
  std::vector<json> r;
  for (const auto& [nome, p] : app.eventos)
    if (nome == "update-progress") r.push_back(p);
  return r;
}

// The answer when the manifest gives no usable Linux package: no manifest at all, no `tar` entry,
// an address that is not text, or no digest.
const std::string M1 = "baixe a versao nova em https://halvex.org";
// 300,000 bytes, so "/cortado", which announces 400,000, ends 100,000 short.
const std::string PACOTE(300'000, 'p');

// "/pacote": the package with its length; "/sem-tamanho": no length, the body
// ends with the connection; "/cortado": a length the body never reaches.
void servir_pacote(const teste::Recebido& r, int fd, const std::atomic<bool>&) {
  // Once this returns, the server shuts down its sending side. That is what ends the body of
  // "/sem-tamanho" and cuts the one of "/cortado".
  if (r.alvo == "/pacote") teste::enviar_tudo(fd, teste::resposta_http(200, PACOTE));
  else if (r.alvo == "/sem-tamanho")
    teste::enviar_tudo(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + PACOTE);
  else if (r.alvo == "/cortado")
    teste::enviar_tudo(fd, "HTTP/1.1 200 OK\r\nContent-Length: 400000\r\nConnection: close\r\n\r\n" + PACOTE);
  else teste::enviar_tudo(fd, teste::resposta_http(404, "nao ha"));
}

// Member order matters: `tmp` must exist before `var_tmp` reads its path, and on destruction the
// variable goes before the folder it points to. Tests declare their server after this, so it stops
// first.
struct Ambiente {
  teste::PastaDados dados;
  teste::PastaTemporaria tmp;
  teste::Variavel var_tmp{"TMPDIR", tmp.caminho().string()};
  teste::AppFalsa app;
};

TEST(Atualizar, RecusasNaoDeixamNadaESaoRegistradas) {
  Ambiente a;
  ServidorHttp servidor(servir_pacote);
  const std::string certo = sha256(PACOTE);
  struct Caso {
    std::string nome;
    json manifesto;
    std::string msg;            // the whole message, or its start when `prefixo`
    bool prefixo = false;
    std::size_t pedidos = 0;    // requests the call sends
  };
  const std::string url = servidor.url("/pacote");
  // The order follows how far each call gets. Cases with no `pedidos` must be refused before any
  // request is sent. A digest of 63 or 65 characters is among them, while 64 letters "z" have the
  // right length and fail only after the download. Plain http is accepted for the local server but
  // not for another host.
  const Caso casos[] = {
      {"ManifestoNulo", nullptr, M1},
      {"SemPacote", {{"desktop", {{"versao", "9.0.0"}}}}, M1},
      {"SoOsCamposDoWindows",
       {{"desktop", {{"versao", "9.0.0"}, {"win", {{"nsis", {{"url", url}, {"sha256", certo}}}}}}}}, M1},
      {"UrlNaoTexto", {{"desktop", {{"versao", "9.0.0"}, {"linux", {{"tar", {{"url", 5}, {"sha256", certo}}}}}}}}, M1},
      {"ShaAusente", {{"desktop", {{"versao", "9.0.0"}, {"linux", {{"tar", {{"url", url}}}}}}}}, M1},
      {"MesmaVersao", manifesto(url, certo, "1.10.14"), "latest.json nao oferece versao mais nova que 1.10.14"},
      {"VersaoMaisVelha", manifesto(url, certo, "1.9.99"), "latest.json nao oferece versao mais nova que 1.10.14"},
      {"VersaoNaoTexto", manifesto(url, certo, 2), "latest.json nao oferece versao mais nova que 1.10.14"},
      {"HttpDeFora", manifesto("http://example.invalid/p.tar.gz", certo), "endereco do pacote precisa ser https"},
      {"HttpsMaiusculo", manifesto("HTTPS://example.invalid/p.tar.gz", certo), "endereco do pacote precisa ser https"},
      {"Sha63", manifesto(url, certo.substr(1)), "latest.json sem sha256 do pacote"},
      {"Sha65", manifesto(url, certo + "0"), "latest.json sem sha256 do pacote"},
      {"Status404", manifesto(servidor.url("/outro"), certo), "download: HTTP status 404", false, 1},
      {"Cortado", manifesto(servidor.url("/cortado"), sha256(PACOTE)), "download: ", true, 1},
      {"ShaNaoHex", manifesto(url, std::string(64, 'z')), "sha256 nao confere", false, 1},
      {"ShaDeOutro", manifesto(url, sha256("outro")), "sha256 nao confere", false, 1},
  };
  // Running totals, since one server and one log serve the whole table: the last four cases send
  // one request each, so the server ends with 4 requests and the log with 16 failures.
  std::size_t pedidos = 0, falhas = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    sistema::guardar_manifesto(c.manifesto);
    const auto r = teste::chamar(a.app, "atualizar", json::object());
    // Two levels of success: the call itself must go through, and the refusal is carried inside
    // its value.
    ASSERT_TRUE(r.ok) << r.valor;
    EXPECT_EQ(r.valor["ok"], false);
    const std::string msg = r.valor["msg"];
    if (c.prefixo) EXPECT_TRUE(msg.starts_with(c.msg)) << msg;
    else EXPECT_EQ(msg, c.msg);
    pedidos += c.pedidos;
    // The server records a request before it runs the handler, so the count is already up to date
    // when the client has its answer.
    EXPECT_EQ(servidor.recebidos().size(), pedidos);
    EXPECT_TRUE(conteudo(a.tmp.caminho()).empty()) << "the work folder is gone";
    const auto log = registros(a.dados, "update-falhou");
    ASSERT_EQ(log.size(), ++falhas);
    EXPECT_EQ(log.back()["err"], msg);
    EXPECT_EQ(log.back()["src"], "main");
  }
  EXPECT_EQ(a.app.saidas, 0);
}

TEST(Atualizar, ProgressoComTamanho) {
  Ambiente a;
  // 10 MiB makes one percent about 104,857 bytes, far more than a usual read, so no percentage
  // should be jumped over.
  const std::string grande(10 * 1024 * 1024, 'g');
  ServidorHttp servidor([&](const teste::Recebido&, int fd, const std::atomic<bool>&) {
    teste::enviar_tudo(fd, teste::resposta_http(200, grande));
  });
  // 64 characters pass the length check but do not match the body, so the whole download runs and
  // the call stops before installing.
  sistema::guardar_manifesto(manifesto(servidor.url("/p"), std::string(64, 'A')));
  const auto r = teste::chamar(a.app, "atualizar", json::object());
  EXPECT_EQ(r.valor["msg"], "sha256 nao confere");

  const auto ev = progressos(a.app);
  ASSERT_GE(ev.size(), 2u);
  EXPECT_EQ(ev.front(), json({{"fase", "baixando"}, {"bytes", 0}, {"total", grande.size()}, {"percent", 0}}));
  EXPECT_EQ(ev.back(),
            json({{"fase", "baixando"}, {"bytes", grande.size()}, {"total", grande.size()}, {"percent", 100}}));
  std::set<int> vistos;
  std::uint64_t bytes = 0;
  for (const auto& e : ev) {
    ASSERT_EQ(e["fase"], "baixando") << "no digest accepted, no later phase";
    const int p = e["percent"];
    EXPECT_LE(p, 100);
    EXPECT_GE(e["bytes"].get<std::uint64_t>(), bytes);
    bytes = e["bytes"];
    // The percentage is rounded down: 5,242,879 of 10,485,760 bytes is still 49, and one byte more
    // makes 50.
    EXPECT_EQ(p, static_cast<int>(bytes * 100 / grande.size()));
    vistos.insert(p);
  }
  // 0 to 100, both ends included.
  EXPECT_EQ(vistos.size(), 101u) << "every whole percentage is reported";
  EXPECT_LT(ev.size(), 200u) << "one event per change of the percentage, not one per read";
}

TEST(Atualizar, ProgressoSemTamanho) {
  Ambiente a;
  ServidorHttp servidor(servir_pacote);
  sistema::guardar_manifesto(manifesto(servidor.url("/sem-tamanho"), std::string(64, '0')));
  const auto r = teste::chamar(a.app, "atualizar", json::object());
  EXPECT_EQ(r.valor["msg"], "sha256 nao confere");
  const auto ev = progressos(a.app);
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev.front()["bytes"], 0);
  // Without a total, events come only when 150 ms have passed: the last
  // read need not have one.
  for (const auto& e : ev) {
    EXPECT_LE(e["bytes"].get<std::size_t>(), PACOTE.size());
    EXPECT_TRUE(e["total"].is_null());
    EXPECT_TRUE(e["percent"].is_null());
  }
}

// The second call while one downloads is refused at once; the work folder of
// the first is fresh and private; once the first has ended, calls work again.
TEST(Atualizar, UmaChamadaDeCadaVez) {
  Ambiente a;
  std::promise<void> soltar;
  // Shared, because the handler runs once per connection and both downloads wait on it. The second
  // finds it already set and goes straight through.
  auto solto = soltar.get_future().share();
  ServidorHttp servidor([&](const teste::Recebido&, int fd, const std::atomic<bool>& parando) {
    // Half of the announced 20 bytes, which keeps the first download open until the promise is
    // set.
    teste::enviar_tudo(fd, "HTTP/1.1 200 OK\r\nContent-Length: 20\r\nConnection: close\r\n\r\n0123456789");
    while (!parando && solto.wait_for(10ms) != std::future_status::ready) {
    }
    teste::enviar_tudo(fd, "abcdefghij");
  });
  sistema::guardar_manifesto(manifesto(servidor.url("/p"), sha256("outro pacote")));
  // `launch::async` is needed: a deferred call would start only at `get()`, and the wait for
  // progress below would never be met.
  auto primeira = std::async(std::launch::async, [&] { return teste::chamar(a.app, "atualizar", json::object()); });
  // The opening event with 0 bytes, then one for the first ten: the download is under way and its
  // folder exists.
  ASSERT_TRUE(teste::esperar_que([&] { return progressos(a.app).size() >= 2; }));

  const auto pastas = conteudo(a.tmp.caminho());
  ASSERT_EQ(pastas.size(), 1u);
  EXPECT_TRUE(pastas[0].filename().string().starts_with("lumeride-up-"));
  // The process id alone is not enough for a name; it must hold something more.
  EXPECT_NE(pastas[0].filename().string(), "lumeride-up-" + std::to_string(::getpid()));
  struct stat st{};
  // `lstat` does not follow links, so a symbolic link to a folder would fail the next check.
  ASSERT_EQ(::lstat(pastas[0].c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask drops the file type and keeps the permission and special bits: access for the owner
  // only.
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // The first call is released only further down, so this answer cannot have come from waiting for
  // it to end.
  const auto segunda = teste::chamar(a.app, "atualizar", json::object(), 30s);
  EXPECT_EQ(segunda.valor, json({{"ok", false}, {"msg", "atualizacao ja em andamento"}}));
  EXPECT_EQ(servidor.recebidos().size(), 1u);

  soltar.set_value();
  EXPECT_EQ(primeira.get().valor["msg"], "sha256 nao confere");
  // The digest message, not "ja em andamento", shows that a failed call also gives up its turn.
  EXPECT_EQ(teste::chamar(a.app, "atualizar", json::object()).valor["msg"], "sha256 nao confere");
  EXPECT_EQ(servidor.recebidos().size(), 2u);
}

// ---------------------------------------------------------------- the script

// A throwaway installation: the "program" records that it ran, and when.
struct Instalacao {
  teste::PastaTemporaria raiz;
  fs::path pasta = raiz / "instalado";
  fs::path trabalho = raiz / "up";
  fs::path log = raiz / "dados" / "update-installer.log";
  fs::path marca = raiz / "iniciado";

  // The old program writes "velho" to the marker and a new one writes "novo", so the marker tells
  // which of them ran. `so-no-velho.txt` is in none of the packages, to show what happens to files
  // an update does not mention.
  Instalacao() {
    fs::create_directories(pasta / "servidor" / "worker");
    fs::create_directories(trabalho);
    fs::create_directories(log.parent_path());
    teste::executavel(pasta / "lumeride", "#!/bin/sh\necho velho > '" + marca.string() + "'\n");
    teste::escrever(pasta / "servidor" / "worker" / "hub.js", "velho");
    teste::escrever(pasta / "so-no-velho.txt", "fica");
  }

  // A package made from `arquivos` (name -> contents; the program executable).
  std::string pacote(const std::vector<std::pair<std::string, std::string>>& arquivos) {
    const fs::path fonte = raiz / "fonte";
    // Without this, files from an earlier call would end up in the new package.
    fs::remove_all(fonte);
    for (const auto& [nome, bytes] : arquivos) {
      if (nome == "lumeride") teste::executavel(fonte / nome, bytes);
      else teste::escrever(fonte / nome, bytes);
    }
    const fs::path tgz = trabalho / "lumeride.tar.gz";
    // Packing "." from inside `fonte` stores relative names, with no trace of the temporary path.
    const std::string cmd = "tar -czf '" + tgz.string() + "' -C '" + fonte.string() + "' .";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return teste::ler(tgz);
  }

  // Runs the script as the hand-over would, for the panel `pid`; its exit status.
  int trocar(pid_t pid, const std::string& sha) {
    // Written anew on each run, because a successful hand-over removes the work folder, script
    // included.
    teste::escrever(trabalho / "troca.sh", std::string(sistema::SCRIPT_TROCA));
    const std::string cmd = "/bin/sh '" + (trabalho / "troca.sh").string() + "' '" + log.string() + "' " +
                            std::to_string(pid) + " '" + (trabalho / "lumeride.tar.gz").string() + "' " + sha +
                            " '" + (pasta / "lumeride").string() + "' '" + trabalho.string() + "'";
    const int r = std::system(cmd.c_str());
    // `std::system` returns a wait status, not an exit code. A shell ended by a signal gives -1,
    // which also counts as a failure for callers expecting non-zero.
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
  }

  std::vector<std::string> linhas_do_log() {
    std::vector<std::string> r;
    std::istringstream s(teste::ler(log));
    for (std::string l; std::getline(s, l);) {
      // "[2025-03-04T05:06:07.0891234+01:00] text"
      static const std::regex carimbo(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{7}[+-]\d\d:\d\d\] )");
      EXPECT_TRUE(std::regex_search(l, carimbo)) << l;
      r.push_back(l.substr(l.find("] ") + 2));
    }
    return r;
  }
};

TEST(TrocaSh, EsperaOPainelInstalaEReabre) {
  Instalacao i;
  const std::string novo = "#!/bin/sh\necho novo > '" + i.marca.string() + "'\n";
  const std::string bytes = i.pacote({{"lumeride", novo}, {"servidor/worker/hub.js", "novo"}, {"novo.txt", "n"}});
  // The "panel": ends 1 s from now.
  const auto inicio = std::chrono::steady_clock::now();
  pid_t painel = ::fork();
  if (painel == 0) {
    ::usleep(1'000'000);
    ::_exit(0);
  }
  // The child has to be reaped while the script runs: an ended but unreaped process still holds
  // its pid and would look alive to the script. `trocar` blocks this thread, so another one does
  // it.
  std::thread colher([&] { ::waitpid(painel, nullptr, 0); });
  EXPECT_EQ(i.trocar(painel, sha256(bytes)), 0);
  colher.join();
  // 100 ms of slack under the panel's one second.
  EXPECT_GE(std::chrono::steady_clock::now() - inicio, 900ms) << "waited for the panel";

  EXPECT_EQ(i.linhas_do_log(), (std::vector<std::string>{"relancador iniciado", "instalador saiu com 0"}));
  EXPECT_EQ(teste::ler(i.pasta / "lumeride"), novo);
  EXPECT_EQ(teste::ler(i.pasta / "servidor" / "worker" / "hub.js"), "novo");
  EXPECT_EQ(teste::ler(i.pasta / "novo.txt"), "n");
  EXPECT_EQ(teste::ler(i.pasta / "so-no-velho.txt"), "fica");
  EXPECT_TRUE(::access((i.pasta / "lumeride").c_str(), X_OK) == 0);
  // Polled, since the reopened program may write its marker after the script has returned.
  ASSERT_TRUE(teste::esperar_que([&] { return teste::ler(i.marca) == "novo\n"; })) << "the new program started";
  EXPECT_FALSE(fs::exists(i.trabalho)) << "the work folder is removed";
}

// The two refusals come at different checks: a digest that does not match the package, and a
// matching digest on a package without the program.
TEST(TrocaSh, PacoteQueNaoConfereOuSemProgramaNaoInstalaNada) {
  struct Caso {
    std::string nome;
    bool sha_errado;
    bool com_programa;
    std::string erro;
  };
  const Caso casos[] = {
      {"ShaTrocadoDepois", true, true, "erro: sha256 nao confere"},
      {"SemPrograma", false, false, "erro: o pacote nao traz lumeride"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Instalacao i;
    std::vector<std::pair<std::string, std::string>> arquivos = {{"novo.txt", "n"}};
    if (c.com_programa) arquivos.emplace_back("lumeride", "#!/bin/sh\necho novo\n");
    const std::string bytes = i.pacote(arquivos);
    // A panel that has already ended.
    pid_t painel = ::fork();
    // `_exit` keeps the child from running the test program's exit handlers or flushing its copied
    // output buffers.
    if (painel == 0) ::_exit(0);
    ::waitpid(painel, nullptr, 0);
    EXPECT_NE(i.trocar(painel, c.sha_errado ? sha256("outro") : sha256(bytes)), 0);
    EXPECT_EQ(i.linhas_do_log(), (std::vector<std::string>{"relancador iniciado", c.erro}));
    // Both packages carry `novo.txt`, so its absence shows that not even part of the package was
    // installed.
    EXPECT_FALSE(fs::exists(i.pasta / "novo.txt"));
    EXPECT_EQ(teste::ler(i.pasta / "servidor" / "worker" / "hub.js"), "velho");
    ::usleep(200'000);
    // The pause before this gives a program started in the background time to leave its marker.
    EXPECT_FALSE(fs::exists(i.marca)) << "nothing was started";
  }
}

}  // namespace
