#pragma once
// Who listens on a local TCP port: the program checks that the port it talks
// to belongs to the process it started, not to whatever holds it.

#include <sys/types.h>

namespace plataforma {

// True when any process listens on the TCP port (IPv4 or IPv6, any address).
bool porta_escutada(int porta);

// True when the process `pid` itself holds a socket listening on the port.
bool escuta_na_porta(pid_t pid, int porta);

}  // namespace plataforma
