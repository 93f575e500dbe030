/*
 * Ties listening sockets to processes by inode: the kernel's TCP tables give the inodes listening
 * on a port, and the links in a process's /proc fd folder name the sockets it holds. Each call
 * reads the tables afresh, so an answer describes only that moment. Whatever cannot be read counts
 * as not listening.
 */
#include "portas.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace plataforma {
namespace {

// The inodes of the sockets listening on the port, from the kernel's tables.
std::set<unsigned long> inodes_escutando(int porta) {
  std::set<unsigned long> r;
  for (const char* tabela : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream f(tabela);
    std::string linha;
    std::getline(f, linha);  // the header
    while (std::getline(f, linha)) {
      std::istringstream campos(linha);
      std::string sl, local, remoto, estado, filas, tempo, retransmissoes, uid, timeout;
      unsigned long inode = 0;
      if (!(campos >> sl >> local >> remoto >> estado >> filas >> tempo >> retransmissoes >> uid >> timeout >> inode))
        continue;
      // The port is the hex after the last colon: 0100007F:1F90 gives 0x1F90, port 8080.
      const auto dois_pontos = local.rfind(':');
      if (estado != "0A" || dois_pontos == std::string::npos) continue;  // 0A: LISTEN
      if (std::strtoul(local.c_str() + dois_pontos + 1, nullptr, 16) == static_cast<unsigned long>(porta) && inode)
        r.insert(inode);
    }
  }
  return r;
}

}  // namespace

bool porta_escutada(int porta) { return !inodes_escutando(porta).empty(); }

bool escuta_na_porta(pid_t pid, int porta) {
  const auto inodes = inodes_escutando(porta);
  if (inodes.empty()) return false;
  const std::string pasta = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = ::opendir(pasta.c_str());
  // Also the result when the process has ended or belongs to a user whose descriptors we may not
  // list.
  if (!d) return false;
  bool achou = false;
  while (const dirent* e = ::readdir(d)) {
    char alvo[64];
    const std::string caminho = pasta + "/" + e->d_name;
    // readlink writes no terminator, so one byte is kept free for it.
    const ssize_t n = ::readlink(caminho.c_str(), alvo, sizeof alvo - 1);
    if (n <= 0) continue;
    alvo[n] = '\0';
    unsigned long inode = 0;
    if (std::sscanf(alvo, "socket:[%lu]", &inode) == 1 && inodes.contains(inode)) {
      achou = true;
      break;
    }
  }
  ::closedir(d);
  return achou;
}

}  // namespace plataforma
