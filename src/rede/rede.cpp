/*
 * Tests whether something on this machine accepts TCP connections on a port, by starting a
 * non-blocking connect and bounding the wait with poll.
 */
#include "rede.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace rede {

bool porta_responde(std::uint16_t porta, std::chrono::milliseconds limite) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in end{};
  end.sin_family = AF_INET;
  end.sin_port = htons(porta);
  end.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&end), sizeof end) == 0;
  if (!ok && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int r;
    do r = ::poll(&p, 1, static_cast<int>(limite.count()));
    while (r < 0 && errno == EINTR);
    // A refused connection also wakes poll, so SO_ERROR has the last word: 0 means connected. On a
    // timeout r is 0 and the answer is false.
    int erro = 0;
    socklen_t tam = sizeof erro;
    ok = r == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &erro, &tam) == 0 && erro == 0;
  }
  ::close(fd);
  return ok;
}

}  // namespace rede
