#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests where the bytes matter: one
// thread per connection, one request per connection, and a handler that
// writes whatever it likes to the socket (cut-off bodies, slow streams, bad
// status lines). It can listen on a given port, so a test can stop a server
// and start another in its place.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace teste {

struct Recebido {
  std::string metodo, alvo, corpo;
  std::vector<std::pair<std::string, std::string>> cabecalhos;
  int porta_cliente = 0;

  std::optional<std::string> cabecalho(std::string_view nome) const {
    for (const auto& [n, v] : cabecalhos)
      if (n.size() == nome.size() && strncasecmp(n.data(), nome.data(), n.size()) == 0) return v;
    return std::nullopt;
  }
};

inline bool enviar_tudo(int fd, std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    s.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A whole answer with Content-Length; `extra` holds further header lines, each ending in CRLF.
inline std::string resposta_http(int status, std::string_view corpo, std::string_view extra = "") {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(corpo.size()) +
         "\r\nConnection: close\r\n" + std::string(extra) + "\r\n" + std::string(corpo);
}

// Sleeps up to `tempo` in small steps, returning early when the server stops.
inline void esperar(const std::atomic<bool>& parando, std::chrono::milliseconds tempo) {
  const auto fim = std::chrono::steady_clock::now() + tempo;
  while (!parando && std::chrono::steady_clock::now() < fim) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

class ServidorHttp {
 public:
  using Tratador = std::function<void(const Recebido&, int fd, const std::atomic<bool>& parando)>;

  explicit ServidorHttp(Tratador t, int porta = 0) : tratador_(std::move(t)) {
    escuta_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int sim = 1;
    ::setsockopt(escuta_, SOL_SOCKET, SO_REUSEADDR, &sim, sizeof sim);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(porta));
    socklen_t n = sizeof a;
    if (::bind(escuta_, reinterpret_cast<sockaddr*>(&a), n) != 0 || ::listen(escuta_, 64) != 0 ||
        ::getsockname(escuta_, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
      ::close(escuta_);
      throw std::runtime_error("servidor de teste");
    }
    porta_ = ntohs(a.sin_port);
    aceitador_ = std::thread([this] { aceitar(); });
  }

  ~ServidorHttp() { parar(); }

  // Closes the port and every open connection, and waits for the handlers.
  void parar() {
    if (parando_.exchange(true)) return;
    ::shutdown(escuta_, SHUT_RDWR);
    aceitador_.join();
    ::close(escuta_);
    std::vector<std::thread> ts;
    {
      std::lock_guard l(m_);
      for (int fd : conexoes_) ::shutdown(fd, SHUT_RDWR);
      ts.swap(threads_);
    }
    for (auto& t : ts) t.join();
  }

  int porta() const { return porta_; }
  std::string url(const std::string& caminho = "") const {
    return "http://127.0.0.1:" + std::to_string(porta_) + caminho;
  }
  std::vector<Recebido> recebidos() const {
    std::lock_guard l(m_);
    return recebidos_;
  }

 private:
  void aceitar() {
    for (;;) {
      const int fd = ::accept4(escuta_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard l(m_);
      if (parando_) {
        ::close(fd);
        return;
      }
      conexoes_.push_back(fd);
      threads_.emplace_back([this, fd] { atender(fd); });
    }
  }

  void atender(int fd) {
    std::string dados;
    char buf[16384];
    size_t fim;
    while ((fim = dados.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      dados.append(buf, static_cast<size_t>(n));
    }
    Recebido r;
    std::string_view cab(dados.data(), fim);
    auto linha = [&] {
      const auto p = cab.find("\r\n");
      auto l = cab.substr(0, p);
      cab = p == std::string_view::npos ? std::string_view() : cab.substr(p + 2);
      return std::string(l);
    };
    const std::string inicial = linha();
    r.metodo = inicial.substr(0, inicial.find(' '));
    r.alvo = inicial.substr(r.metodo.size() + 1, inicial.rfind(' ') - r.metodo.size() - 1);
    while (!cab.empty()) {
      const std::string l = linha();
      const auto dp = l.find(':');
      std::string valor = l.substr(dp + 1);
      valor.erase(0, valor.find_first_not_of(' '));
      r.cabecalhos.emplace_back(l.substr(0, dp), valor);
    }
    r.corpo = dados.substr(fim + 4);
    const size_t tamanho = std::stoul(r.cabecalho("content-length").value_or("0"));
    while (r.corpo.size() < tamanho) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      r.corpo.append(buf, static_cast<size_t>(n));
    }
    sockaddr_in par{};
    socklen_t n = sizeof par;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&par), &n) == 0) r.porta_cliente = ntohs(par.sin_port);
    {
      std::lock_guard l(m_);
      recebidos_.push_back(r);
    }
    tratador_(r, fd, parando_);
    // Closed after the client: unread bytes at close would reset the connection.
    ::shutdown(fd, SHUT_WR);
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
    std::lock_guard l(m_);
    std::erase(conexoes_, fd);
    ::close(fd);
  }

  Tratador tratador_;
  int escuta_ = -1;
  int porta_ = 0;
  std::atomic<bool> parando_{false};
  std::thread aceitador_;
  mutable std::mutex m_;
  std::vector<int> conexoes_;
  std::vector<std::thread> threads_;
  std::vector<Recebido> recebidos_;
};

// A port on which nothing listens: bound, never listened on and never closed,
// so that no other process (tests run side by side) can take it meanwhile.
inline int porta_morta() {
  static const int porta = [] {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), n) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      throw std::runtime_error("porta morta");
    return ntohs(a.sin_port);
  }();
  return porta;
}

}  // namespace teste
