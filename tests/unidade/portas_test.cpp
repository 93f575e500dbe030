// Who listens on a port, as the kernel's tables say.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "portas.h"

namespace {

// A socket of this process on a port from the system, listening or not.
struct Soquete {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int porta = 0;
  explicit Soquete(bool ouvir) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    porta = ntohs(a.sin_port);
    if (ouvir) ::listen(fd, 1);
  }
  ~Soquete() { ::close(fd); }
};

TEST(Portas, SoQuemOuveNaPorta) {
  int porta = 0;
  {
    Soquete s(true);
    porta = s.porta;
    EXPECT_TRUE(plataforma::porta_escutada(porta));
    EXPECT_TRUE(plataforma::escuta_na_porta(::getpid(), porta));
    EXPECT_FALSE(plataforma::escuta_na_porta(::getppid(), porta));  // another process
    EXPECT_FALSE(plataforma::escuta_na_porta(::getpid(), porta == 65535 ? 1 : porta + 1));
  }
  EXPECT_FALSE(plataforma::porta_escutada(porta));
  EXPECT_FALSE(plataforma::escuta_na_porta(::getpid(), porta));
  // Bound but not listening counts for nothing.
  Soquete parado(false);
  EXPECT_FALSE(plataforma::porta_escutada(parado.porta));
  EXPECT_FALSE(plataforma::escuta_na_porta(::getpid(), parado.porta));
}

}  // namespace
