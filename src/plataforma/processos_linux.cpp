#include "processos.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "fatal.h"
#include "texto.h"

extern char** environ;

namespace plataforma {

struct EstadoFilho {
  // Held to reap the child and to signal its tree, so a pid is never signalled
  // after its reap: until then the pid, and with it the group id, cannot be
  // given to another process.
  std::mutex trava;
  std::condition_variable fim;  // signalled at the reap
  pid_t pid = 0;
  bool colhido = false;
  int codigo = -1;  // exit code once reaped (128 + signal when killed)
  int pidfd = -1;   // the spawner's alone: wakes it when the child ends
};

namespace {

class Descritor {
 public:
  Descritor() = default;
  explicit Descritor(int fd) : fd_(fd) {}
  ~Descritor() { fechar(); }
  Descritor(Descritor&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Descritor& operator=(Descritor&& o) noexcept {
    if (this != &o) {
      fechar();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }

 private:
  void fechar() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

// Keeps a descriptor off 0, 1 and 2, which the child overwrites with its
// standard streams (they are free when the program runs with them closed).
Descritor acima_de_2(int fd) {
  if (fd < 0 || fd > 2) return Descritor(fd);
  const int novo = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int e = errno;
  ::close(fd);
  errno = e;
  return Descritor(novo);
}

// Through syscall: Debian 12's <sys/pidfd.h> lacks C linkage for C++.
int pidfd_abrir(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
void pidfd_sinal(int pidfd, int sinal) { ::syscall(SYS_pidfd_send_signal, pidfd, sinal, nullptr, 0); }

bool tem_nulo(std::string_view s) { return s.find('\0') != std::string_view::npos; }

lib::Resultado<> conferir_pedido(const PedidoFilho& p) {
  if (p.argv.empty()) return lib::falha("nenhum programa para iniciar");
  for (const auto& a : p.argv)
    if (tem_nulo(a)) return lib::falha("argumento com byte nulo");
  for (const auto& [nome, valor] : p.ambiente)
    if (nome.empty() || nome.find('=') != std::string::npos || tem_nulo(nome) || tem_nulo(valor))
      return lib::falha("variavel de ambiente invalida");
  if (p.pasta && tem_nulo(p.pasta->native())) return lib::falha("pasta com byte nulo");
  return {};
}

struct Programa {
  std::string caminho;
  int erro = 0;
};

// A bare name is looked up the way a shell does, in the program's PATH; only
// absolute entries count, so the working folder never supplies the program.
Programa localizar(const std::string& nome) {
  if (nome.empty()) return {"", ENOENT};
  if (nome.find('/') != std::string::npos) return {nome, 0};
  const char* var = std::getenv("PATH");
  const std::string lista = var && *var ? var : "/usr/local/bin:/usr/bin:/bin";
  int erro = ENOENT;
  for (std::size_t ini = 0; ini <= lista.size();) {
    std::size_t fim = lista.find(':', ini);
    if (fim == std::string::npos) fim = lista.size();
    const std::string pasta = lista.substr(ini, fim - ini);
    ini = fim + 1;
    if (pasta.empty() || pasta[0] != '/') continue;
    const std::string c = pasta + "/" + nome;
    struct stat st;
    if (::stat(c.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode) && ::access(c.c_str(), X_OK) == 0) return {c, 0};
    erro = EACCES;
  }
  return {"", erro};
}

std::vector<std::string> ambiente_do_filho(const PedidoFilho& p) {
  std::vector<std::string> r;
  for (char** e = environ; e && *e; ++e) r.emplace_back(*e);
  for (const auto& [nome, valor] : p.ambiente) {
    const std::string prefixo = nome + "=";
    auto it = std::find_if(r.begin(), r.end(), [&](const std::string& s) { return s.starts_with(prefixo); });
    if (it != r.end()) *it = prefixo + valor;
    else r.push_back(prefixo + valor);
  }
  return r;
}

Descritor abrir_saida(const std::optional<std::filesystem::path>& arquivo) {
  if (!arquivo || tem_nulo(arquivo->native())) return Descritor();
  return acima_de_2(::open(arquivo->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
}

std::vector<char*> ponteiros(std::vector<std::string>& textos) {
  std::vector<char*> r;
  for (auto& t : textos) r.push_back(t.data());
  r.push_back(nullptr);
  return r;
}

// Everything the child needs, made before fork.
struct Exec {
  const char* caminho;
  char* const* argv;
  char* const* envp;
  const char* pasta;
  int fluxos[3];
  int aviso;  // write end of the pipe that carries an errno back; closes on exec
  pid_t pai;
  int limite_fd;
  bool vigiado;     // own group and the parent-death signal
  bool sessao_nova; // a session of its own instead
};

[[noreturn]] void falhar_no_filho(int aviso, int erro) noexcept {
  while (::write(aviso, &erro, sizeof erro) < 0 && errno == EINTR) {
  }
  _exit(127);
}

// Between fork and exec only async-signal-safe calls: the program's other
// threads are gone in the child and may have left locks (malloc's) taken.
[[noreturn]] void no_filho(const Exec& x) noexcept {
  if (x.sessao_nova && ::setsid() < 0) falhar_no_filho(x.aviso, errno);
  if (x.vigiado) {
    if (::setpgid(0, 0) != 0) falhar_no_filho(x.aviso, errno);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) falhar_no_filho(x.aviso, errno);
    // The program may have ended before the signal was armed.
    if (::getppid() != x.pai) _exit(127);
  }

  // Ignored signals and the spawner's blocked mask would survive exec.
  struct sigaction padrao;
  std::memset(&padrao, 0, sizeof padrao);
  padrao.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s)
    if (s != SIGKILL && s != SIGSTOP) ::sigaction(s, &padrao, nullptr);
  sigset_t nenhum;
  sigemptyset(&nenhum);
  ::sigprocmask(SIG_SETMASK, &nenhum, nullptr);

  for (int i = 0; i < 3; ++i)
    if (::dup2(x.fluxos[i], i) < 0) falhar_no_filho(x.aviso, errno);
  // Descriptors some library opened without close-on-exec must not leak either.
  const bool fechou = (x.aviso == 3 || ::close_range(3, x.aviso - 1, 0) == 0) &&
                      ::close_range(x.aviso + 1, ~0U, 0) == 0;
  if (!fechou)
    for (int fd = 3; fd < x.limite_fd; ++fd)
      if (fd != x.aviso) ::close(fd);

  if (x.pasta && ::chdir(x.pasta) != 0) falhar_no_filho(x.aviso, errno);
  ::execve(x.caminho, x.argv, x.envp);
  falhar_no_filho(x.aviso, errno);
}

// The middle of a detached start: leaves the program's session, forks the
// process that execs, and ends at once so that init adopts it.
[[noreturn]] void no_intermediario(const Exec& x) noexcept {
  if (::setsid() < 0) falhar_no_filho(x.aviso, errno);
  const pid_t neto = ::fork();
  if (neto < 0) falhar_no_filho(x.aviso, errno);
  if (neto == 0) no_filho(x);
  _exit(0);
}

// A request turned into what fork and exec need, with the descriptors it owns.
struct Preparo {
  std::string caminho;
  std::vector<std::string> argv_textos, env_textos;
  std::vector<char*> argv, envp;
  std::string pasta;
  Descritor nulo, saida, erro_fd, leitura, escrita;
  Exec x{};
};

// Fills `r` (not movable once its pointers are taken); the error when it is
// not ready. `entrada`, when given, is the child's standard input instead of
// /dev/null.
lib::Resultado<> preparar(const PedidoFilho& p, Preparo& r, int entrada = -1) {
  if (auto valido = conferir_pedido(p); !valido) return valido;
  const Programa programa = localizar(p.argv[0]);
  if (programa.erro) return lib::falha(texto::erro_sistema(programa.erro));
  r.caminho = programa.caminho;
  r.argv_textos = p.argv;
  r.env_textos = ambiente_do_filho(p);
  r.argv = ponteiros(r.argv_textos);
  r.envp = ponteiros(r.env_textos);
  r.pasta = p.pasta ? p.pasta->string() : std::string();

  r.nulo = acima_de_2(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (r.nulo.get() < 0) return lib::falha(texto::erro_sistema(errno));
  r.saida = abrir_saida(p.saida);
  const bool mesmo_arquivo = p.saida && p.erro && *p.saida == *p.erro;
  if (!mesmo_arquivo) r.erro_fd = abrir_saida(p.erro);
  const int fd_saida = r.saida.get() >= 0 ? r.saida.get() : r.nulo.get();
  const int fd_erro = mesmo_arquivo ? fd_saida : r.erro_fd.get() >= 0 ? r.erro_fd.get() : r.nulo.get();

  int canal[2];
  if (::pipe2(canal, O_CLOEXEC) != 0) return lib::falha(texto::erro_sistema(errno));
  r.leitura = acima_de_2(canal[0]);
  r.escrita = acima_de_2(canal[1]);
  if (r.leitura.get() < 0 || r.escrita.get() < 0) return lib::falha(texto::erro_sistema(errno));

  rlimit lim{};
  int limite_fd = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
    limite_fd = static_cast<int>(std::min<rlim_t>(lim.rlim_cur, 65536));

  r.x = Exec{r.caminho.c_str(), r.argv.data(), r.envp.data(), p.pasta ? r.pasta.c_str() : nullptr,
             {entrada >= 0 ? entrada : r.nulo.get(), fd_saida, fd_erro}, r.escrita.get(), ::getpid(), limite_fd,
             true, false};
  return {};
}

// The errno the child sent before exec failed; none once it has exec'd.
std::optional<int> erro_do_exec(Preparo& r) {
  r.escrita = Descritor();
  int codigo = 0;
  ssize_t n;
  do n = ::read(r.leitura.get(), &codigo, sizeof codigo);
  while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof codigo)) return codigo;
  return std::nullopt;
}

// `aviso_grupo` is told the child's pid as soon as it exists, before it execs.
lib::Resultado<Filho> criar(const PedidoFilho& p, std::shared_ptr<EstadoFilho>& novo,
                            const std::function<void(pid_t)>& aviso_grupo = {}, int entrada = -1,
                            bool vigiado = true) {
  Preparo r;
  if (auto pronto = preparar(p, r, entrada); !pronto) return lib::falha(pronto.erro());
  r.x.vigiado = vigiado;
  r.x.sessao_nova = !vigiado;
  const pid_t pid = ::fork();
  if (pid < 0) return lib::falha(texto::erro_sistema(errno));
  if (pid == 0) no_filho(r.x);

  if (vigiado) {
    ::setpgid(pid, pid);  // the child does the same; whichever comes first
    if (aviso_grupo) aviso_grupo(pid);
  }
  if (const auto codigo = erro_do_exec(r)) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return lib::falha(texto::erro_sistema(*codigo));
  }

  auto estado = std::make_shared<EstadoFilho>();
  estado->pid = pid;
  estado->pidfd = pidfd_abrir(pid);  // none on kernels before 5.3: swept on a timer
  novo = estado;
  return Filho(std::move(estado));
}

// Reaps the child when it has ended.
void tentar_colher(EstadoFilho& e) {
  std::lock_guard lk(e.trava);
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  if (::waitid(P_PID, e.pid, &info, WEXITED | WNOHANG) == 0) {
    if (info.si_pid != e.pid) return;  // still running
    e.codigo = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
  } else if (errno != ECHILD) {
    return;
  }
  e.colhido = true;
  if (e.pidfd >= 0) ::close(e.pidfd);
  e.pidfd = -1;
  e.fim.notify_all();
}

struct Requisicao {
  PedidoFilho pedido;
  std::promise<lib::Resultado<Filho>> resposta;
};

// The variable that marks every watched child, and all it starts, with the
// watcher's own mark.
constexpr const char* VARIAVEL_MARCA = "LUMERIDE_VIGIA";

// The watcher: reads "+<group>" and "-<group>" lines, and once the program's
// end of the socket closes (the program ended, however) kills every group
// still listed. A process that left its group or session (setsid) still
// carries the mark ($1) in its environment: those are found under /proc and
// killed too, again until none is left (a few rounds at most). It ignores the
// signals a terminal or a session end would send.
constexpr const char* SCRIPT_VIGIA = R"(trap '' HUP INT QUIT TERM PIPE
g=' '
while IFS= read -r l; do
  n=${l#?}
  case $l in
    +*) g="$g$n " ;;
    -*) case $g in *" $n "*) g="${g%% $n *} ${g#* $n }" ;; esac ;;
  esac
done
for n in $g; do kill -s KILL -- "-$n" 2>/dev/null; done
r=0
while [ $r -lt 10 ]; do
  a=$(grep -lszxF -- "$1" /proc/[0-9]*/environ)
  [ -z "$a" ] && break
  for f in $a; do q=${f#/proc/}; kill -s KILL "${q%/environ}" 2>/dev/null; done
  r=$((r + 1))
done)";

// The one thread that creates and reaps every child.
class Lancador {
 public:
  Lancador() : evento_(::eventfd(0, EFD_CLOEXEC)) {
    if (evento_.get() < 0) lib::fatal("thread dos processos filhos");
    // The thread starts with every signal blocked: the program's signals go to
    // its other threads.
    sigset_t todos, antes;
    sigfillset(&todos);
    pthread_sigmask(SIG_SETMASK, &todos, &antes);
    bool iniciou = true;
    try {
      std::thread(&Lancador::laco, this).detach();
    } catch (...) {
      iniciou = false;
    }
    pthread_sigmask(SIG_SETMASK, &antes, nullptr);
    if (!iniciou) lib::fatal("thread dos processos filhos");
  }

  lib::Resultado<Filho> pedir(const PedidoFilho& pedido) {
    std::future<lib::Resultado<Filho>> resposta;
    {
      std::lock_guard lk(trava_);
      fila_.push_back(Requisicao{pedido, {}});
      resposta = fila_.back().resposta.get_future();
    }
    const std::uint64_t um = 1;
    while (::write(evento_.get(), &um, sizeof um) < 0 && errno == EINTR) {
    }
    try {
      return resposta.get();
    } catch (const std::future_error&) {
      return lib::falha("fila de processos fechada");
    }
  }

 private:
  void laco() {
    pthread_setname_np(pthread_self(), "lumeride-filhos");
    try {
      iniciar_vigia();
    } catch (...) {
      // Without a watcher, direct children still end with the program.
    }
    std::vector<pollfd> fds;
    std::vector<EstadoFilho*> donos;
    for (;;) {
      try {
        fds.assign(1, pollfd{evento_.get(), POLLIN, 0});
        donos.assign(1, nullptr);
        bool varrer = false;
        for (const auto& v : vivos_) {
          if (v->pidfd >= 0) {
            fds.push_back(pollfd{v->pidfd, POLLIN, 0});
            donos.push_back(v.get());
          } else {
            varrer = true;
          }
        }
        const int espera = varrer ? 250 : !restantes_.empty() ? 1000 : -1;
        if (::poll(fds.data(), fds.size(), espera) < 0) continue;
        if (fds[0].revents & POLLIN) {
          std::uint64_t n;
          [[maybe_unused]] auto lidos = ::read(evento_.get(), &n, sizeof n);
        }
        for (std::size_t i = 1; i < fds.size(); ++i)
          if (fds[i].revents) tentar_colher(*donos[i]);
        if (varrer)
          for (const auto& v : vivos_)
            if (v->pidfd < 0) tentar_colher(*v);
        for (const auto& v : vivos_)
          if (v->colhido && v->pid != pid_vigia_) restantes_.push_back(v->pid);
        std::erase_if(vivos_, [](const auto& v) { return v->colhido; });
        retirar_grupos_vazios();
        atender();
      } catch (...) {
        // The thread must outlive every child: keep going.
      }
    }
  }

  void iniciar_vigia() {
    int par[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, par) != 0) return;
    Descritor nosso = acima_de_2(par[0]);
    Descritor dele = acima_de_2(par[1]);
    if (nosso.get() < 0 || dele.get() < 0) return;
    // One mark per run of the program: what another run started is not ours.
    const auto agora = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::string marca = std::to_string(::getpid()) + "-" + std::to_string(agora);
    PedidoFilho vigia = comando_sh(SCRIPT_VIGIA, {std::string(VARIAVEL_MARCA) + "=" + marca});
    vigia.pasta = "/";  // keeps no folder of the program in use
    std::shared_ptr<EstadoFilho> estado;
    const auto r = criar(vigia, estado, {}, dele.get(), false);
    if (!r.ok()) return;
    pid_vigia_ = estado->pid;
    vivos_.push_back(std::move(estado));
    vigia_ = std::move(nosso);
    marca_ = marca;
  }

  void avisar_vigia(char sinal, pid_t grupo) {
    if (vigia_.get() < 0) return;
    char linha[32];
    const int n = std::snprintf(linha, sizeof linha, "%c%d\n", sinal, static_cast<int>(grupo));
    // A watcher that died gives EPIPE, never SIGPIPE.
    for (int feitos = 0; feitos < n;) {
      const ssize_t w = ::send(vigia_.get(), linha + feitos, static_cast<std::size_t>(n - feitos), MSG_NOSIGNAL);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return;
      feitos += static_cast<int>(w);
    }
  }

  // A reaped child's group leaves the watcher's list once it has no member
  // left: only then may its id be given to another process.
  void retirar_grupos_vazios() {
    std::erase_if(restantes_, [this](pid_t grupo) {
      if (::kill(-grupo, 0) == 0) return false;
      avisar_vigia('-', grupo);
      return true;
    });
  }

  void atender() {
    std::deque<Requisicao> pedidos;
    {
      std::lock_guard lk(trava_);
      pedidos.swap(fila_);
    }
    for (auto& req : pedidos) {
      std::shared_ptr<EstadoFilho> novo;
      auto r = [&]() -> lib::Resultado<Filho> {
        try {
          pid_t anunciado = 0;
          PedidoFilho pedido = req.pedido;
          if (!marca_.empty()) pedido.ambiente.emplace_back(VARIAVEL_MARCA, marca_);
          auto feito = criar(pedido, novo, [&](pid_t grupo) {
            anunciado = grupo;
            avisar_vigia('+', grupo);
          });
          // A child that failed to exec was reaped at once.
          if (!feito.ok() && anunciado) restantes_.push_back(anunciado);
          return feito;
        } catch (const std::exception& e) {
          return lib::falha(e.what());
        }
      }();
      if (novo) vivos_.push_back(std::move(novo));
      req.resposta.set_value(std::move(r));
    }
    retirar_grupos_vazios();
  }

  Descritor evento_;
  std::mutex trava_;
  std::deque<Requisicao> fila_;
  std::vector<std::shared_ptr<EstadoFilho>> vivos_;  // the thread's own
  Descritor vigia_;                                  // our end of the watcher's socket
  pid_t pid_vigia_ = 0;
  std::string marca_;             // the watcher's mark, once it runs
  std::vector<pid_t> restantes_;  // reaped leaders whose groups the watcher still lists
};

Lancador& lancador() {
  // Never destroyed: its thread runs until the process ends.
  static Lancador* l = new Lancador();
  return *l;
}

struct Stat {
  pid_t pid = 0;
  pid_t ppid = 0;
  pid_t grupo = 0;
};

std::optional<Stat> ler_stat(pid_t pid) {
  char caminho[32];
  std::snprintf(caminho, sizeof caminho, "/proc/%d/stat", static_cast<int>(pid));
  Descritor fd(::open(caminho, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  char buf[512];
  const ssize_t n = ::read(fd.get(), buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  buf[n] = '\0';
  // The command name may itself hold ")": the fields start after the last one.
  const char* fim_nome = std::strrchr(buf, ')');
  if (!fim_nome) return std::nullopt;
  char estado;
  int ppid, grupo;
  if (std::sscanf(fim_nome + 1, " %c %d %d", &estado, &ppid, &grupo) != 3) return std::nullopt;
  return Stat{pid, ppid, grupo};
}

std::vector<Stat> listar_processos() {
  std::vector<Stat> r;
  DIR* d = ::opendir("/proc");
  if (!d) return r;
  while (const dirent* ent = ::readdir(d)) {
    char* fim;
    const long pid = std::strtol(ent->d_name, &fim, 10);
    if (*fim != '\0' || pid <= 0) continue;
    if (auto s = ler_stat(static_cast<pid_t>(pid))) r.push_back(*s);
  }
  ::closedir(d);
  return r;
}

}  // namespace

Filho::Filho(std::shared_ptr<EstadoFilho> estado) : pid_(estado->pid), estado_(std::move(estado)) {}

bool Filho::terminou() const {
  std::lock_guard lk(estado_->trava);
  return estado_->colhido;
}

int Filho::esperar() const {
  std::unique_lock lk(estado_->trava);
  estado_->fim.wait(lk, [this] { return estado_->colhido; });
  return estado_->codigo;
}

PedidoFilho comando_sh(std::string_view linha, std::vector<std::string> valores) {
  PedidoFilho p;
  p.argv = {"/bin/sh", "-c", std::string(linha), "sh"};
  for (auto& v : valores) p.argv.push_back(std::move(v));
  return p;
}

lib::Resultado<Filho> iniciar_filho(const PedidoFilho& pedido) { return lancador().pedir(pedido); }

lib::Resultado<> iniciar_solto(const PedidoFilho& pedido) {
  Preparo r;
  if (auto pronto = preparar(pedido, r); !pronto) return pronto;
  r.x.vigiado = false;
  r.x.sessao_nova = false;  // the middle process makes the session
  const pid_t pid = ::fork();
  if (pid < 0) return lib::falha(texto::erro_sistema(errno));
  if (pid == 0) no_intermediario(r.x);
  const auto codigo = erro_do_exec(r);
  // Our own child, which ends at once: reaped here, not by the spawner.
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (codigo) return lib::falha(texto::erro_sistema(*codigo));
  return {};
}

std::optional<std::filesystem::path> localizar_programa(const std::string& nome) {
  const Programa p = localizar(nome);
  if (p.erro) return std::nullopt;
  if (nome.find('/') != std::string::npos && ::access(nome.c_str(), X_OK) != 0) return std::nullopt;
  return std::filesystem::path(p.caminho);
}

bool parar_arvore(const Filho& filho) {
  EstadoFilho& e = *filho.estado_;
  std::lock_guard lk(e.trava);
  if (e.colhido) return false;
  const pid_t raiz = e.pid;

  // Stop first, so that no process of the tree forks past the search; a fork
  // under way shows up in the next round.
  ::kill(-raiz, SIGSTOP);
  ::kill(raiz, SIGSTOP);
  // Descendants are held by pidfd: unlike the child, their pids may be reaped
  // by their own parents and reused at any moment.
  std::map<pid_t, Descritor> presos;
  for (int volta = 0; volta < 32; ++volta) {
    const std::vector<Stat> todos = listar_processos();
    std::multimap<pid_t, pid_t> filhos_de;
    std::vector<pid_t> fila{raiz};
    for (const Stat& s : todos) {
      filhos_de.emplace(s.ppid, s.pid);
      if (s.grupo == raiz && s.pid != raiz) fila.push_back(s.pid);
    }
    std::set<pid_t> arvore(fila.begin(), fila.end());
    for (std::size_t i = 0; i < fila.size(); ++i) {
      auto [ini, fim] = filhos_de.equal_range(fila[i]);
      for (auto it = ini; it != fim; ++it)
        if (arvore.insert(it->second).second) fila.push_back(it->second);
    }
    bool novos = false;
    for (pid_t pid : fila) {
      if (pid == raiz || presos.count(pid)) continue;
      Descritor fd(pidfd_abrir(pid));
      if (fd.get() < 0) continue;  // gone already
      // The pid may have changed hands between the listing and the open: keep
      // the process only if the one the descriptor names is still in the tree.
      const auto s = ler_stat(pid);
      if (!s || (s->grupo != raiz && !arvore.count(s->ppid))) continue;
      pidfd_sinal(fd.get(), SIGSTOP);
      presos.emplace(pid, std::move(fd));
      novos = true;
    }
    if (!novos) break;
  }

  ::kill(-raiz, SIGKILL);
  ::kill(raiz, SIGKILL);
  for (const auto& [pid, fd] : presos) pidfd_sinal(fd.get(), SIGKILL);
  return true;
}

void colher_herdados() {
  const pid_t eu = ::getpid();
  std::vector<pid_t> herdados;
  for (const Stat& s : listar_processos())
    if (s.ppid == eu) herdados.push_back(s.pid);
  if (herdados.empty()) return;
  // Every signal blocked: the program's signals go to its other threads.
  sigset_t todos, antes;
  sigfillset(&todos);
  pthread_sigmask(SIG_SETMASK, &todos, &antes);
  try {
    std::thread([herdados = std::move(herdados)] {
      for (pid_t pid : herdados)
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
  } catch (...) {
    // Without the thread they stay as zombies until the program ends.
  }
  pthread_sigmask(SIG_SETMASK, &antes, nullptr);
}

}  // namespace plataforma
