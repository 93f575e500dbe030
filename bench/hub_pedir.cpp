// The added cost of hub_pedir over a direct HTTP request to the same hub:
// median over 1,000 calls of each, interleaved. Against a small hub of its own
// on 127.0.0.1, or the hub at the URL given (with its token):
//   bench_hub_pedir [hub-url token] [caminho]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app.h"
#include "despacho.h"
#include "http.h"
#include "hub.h"
#include "ponte.h"

namespace {

using Relogio = std::chrono::steady_clock;
// The loop in main runs 20 more rounds than this and drops them, so each median rests on exactly
// 1000 samples.
constexpr int N = 1000;

// A hub that answers every request with the same small JSON object.
int servir_sempre(int& porta) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // The port stays 0 from the zeroed struct, so the kernel picks a free one; getsockname must
  // follow bind to read it back.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), n) != 0 || ::listen(s, 128) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0)
    return -1;
  porta = ntohs(a.sin_port);
  // Serves one connection at a time, with a new connection for each request. Detached because
  // nothing joins it: it runs until accept fails or the process ends.
  std::thread([s] {
    const std::string corpo = R"({"ok":true,"rows":[1,2,3]})";
    const std::string resposta = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                 std::to_string(corpo.size()) + "\r\nConnection: close\r\n\r\n" + corpo;
    for (;;) {
      const int fd = ::accept(s, nullptr, nullptr);
      if (fd < 0) return;
      char buf[4096];
      std::string pedido;
      while (pedido.find("\r\n\r\n") == std::string::npos) {
        const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r <= 0) break;
        pedido.append(buf, static_cast<size_t>(r));
      }
      ::send(fd, resposta.data(), resposta.size(), MSG_NOSIGNAL);
      ::shutdown(fd, SHUT_WR);
      // Reads until the client closes its side: closing a socket with bytes still unread can reset
      // the connection and cost the client the answer.
      while (::recv(fd, buf, sizeof buf, 0) > 0) {
      }
      ::close(fd);
    }
  }).detach();
  return s;
}

// Only what hub_pedir touches of the application: nothing.
class AppMinima : public lib::App {
 public:
  // Runs the work on the calling thread before returning, so no switch between threads enters the
  // measured time through here.
  bool em_tarefa(std::function<void()> t) override {
    t();
    return true;
  }
  bool em_ordem(std::function<void()> t) override { return em_tarefa(std::move(t)); }
  void no_principal(std::function<void()> t) override { t(); }
  void emitir(std::string_view, const nlohmann::json&) override {}
  void emitir_do_hub(const std::string&, std::uint64_t) override {}
  void sair(int) override {}
  void reiniciar() override {}
  lib::Resultado<> tela_cheia() override { return {}; }
  // There is no object to return a reference to, so reaching any of these four ends the bench.
  apps::Processos& processos() override { std::abort(); }
  locais::Locais& locais() override { std::abort(); }
  paginas::Paginas& paginas() override { std::abort(); }
  clipboard::Celula& clipboard() override { std::abort(); }
  std::optional<std::string> ler_clipboard() override { return std::nullopt; }
  bool escrever_clipboard(const std::string&) override { return false; }
  void levantar_janela() override {}
  lib::Resultado<lib::Notificacao> notificar(const std::string&, const std::string&) override {
    return lib::falha("sem notificacoes");
  }
  void escolher_arquivo(lib::PedidoDeArquivo, std::function<void(std::optional<std::filesystem::path>)> f) override {
    f(std::nullopt);
  }
  void confirmar(std::string, std::string, std::function<void(bool)> f) override { f(false); }
};

// Takes a copy because sorting reorders it. With 1000 samples it returns index 500, the upper of
// the two middle values; `v` must not be empty.
double mediana_us(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string url, token = "bench";
  // URL and token come as a pair: with a URL alone argc is 2 and the bench starts its own hub.
  if (argc >= 3) {
    url = argv[1];
    token = argv[2];
  } else {
    int porta = 0;
    if (servir_sempre(porta) < 0) return std::perror("hub de teste"), 1;
    url = "http://127.0.0.1:" + std::to_string(porta);
  }
  const std::string caminho = argc >= 4 ? argv[3] : "/catalogo";

  char modelo[] = "/tmp/lumeride-bench-XXXXXX";
  if (!::mkdtemp(modelo)) return std::perror("mkdtemp"), 1;
  ::setenv("LUMERIDE_DATA", modelo, 1);
  ::setenv("LUMERIDE_HUB_URL", url.c_str(), 1);
  ::setenv("LUMERIDE_HUB_TOKEN", token.c_str(), 1);
  // Called after the three variables are set, so the temporary folder, URL and token are already
  // in the environment.
  hub::iniciar();

  AppMinima app;
  const nlohmann::json args = {{"caminho", caminho}, {"metodo", "GET"}, {"corpo", nullptr}, {"timeoutMs", 5000}};
  const lib::Args lidos(args);
  http::Pedido direto;
  // Same URL, token and 5000 ms limit as the command gets, so that the two timings can be
  // compared.
  direto.url = url + caminho;
  direto.cabecalhos_da_origem = {{"x-lumeride-token", token}};
  direto.limite = std::chrono::milliseconds(5000);

  std::vector<double> pelo_comando, diretos;
  int falhas = 0;
  for (int i = 0; i < N + 20; ++i) {
    const auto t0 = Relogio::now();
    const auto r = ponte::hub_pedir(app, lidos);
    const auto t1 = Relogio::now();
    const auto d = http::Cliente().enviar(direto);
    const auto t2 = Relogio::now();
    // A reply without `code` reads as 0 and counts as a failure. A round adds one at most, even
    // when both calls fail, and warm-up rounds count too.
    if (r.valor.value("code", 0) != 200 || !d.ok()) ++falhas;
    if (i < 20) continue;  // warm-up
    pelo_comando.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    diretos.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  std::filesystem::remove_all(modelo);

  // The figure printed last is the difference of the medians, not the median of per-round
  // differences: 900.0 and 650.0 us give 250.0 added.
  const double c = mediana_us(pelo_comando), d = mediana_us(diretos);
  std::printf("hub %s%s, %d calls each (failures: %d)\n", url.c_str(), caminho.c_str(), N, falhas);
  std::printf("median direct HTTP  %9.1f us\n", d);
  std::printf("median hub_pedir    %9.1f us\n", c);
  std::printf("added by hub_pedir  %9.1f us (target <= 1000 us)\n", c - d);
  // Only failures decide the exit status; missing the 1000 us target does not.
  return falhas == 0 ? 0 : 1;
}
