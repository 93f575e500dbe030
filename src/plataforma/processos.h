#pragma once
// Child processes that end with the program, and stopping a child's whole tree.
//
// Every child is created by one spawner thread, "lumeride-filhos", that starts
// on first use and lives until the process ends. Each child gets its own
// process group and a parent-death signal (SIGKILL): the signal fires when the
// thread that forked the child ends, which is why a single thread that never
// ends does all the forking. The same thread reaps every child it created, so
// no zombie is left behind and a reaped pid is never signalled afterwards.
//
// What ends with the program:
// - at an orderly exit, whoever holds a handle calls parar_arvore, which ends
//   the child's group and every descendant still attached to the tree;
// - when the program dies abruptly (SIGKILL, a crash) the kernel kills each
//   direct child through the parent-death signal. Grandchildren do not carry
//   that signal, so a small watcher process (a shell started with the
//   spawner, in a session of its own) holds the list of the children's groups
//   and kills every group still listed once the program's end of its socket
//   closes. A group leaves the list when it is empty, so the watcher never
//   signals a group id that could have been given to someone else. Every
//   child also carries the watcher's mark in its environment
//   (LUMERIDE_VIGIA), which its descendants inherit: a descendant that moved
//   to a group or session of its own is found by that mark under /proc and
//   killed too. What escapes it: a descendant that left its session and
//   replaced its whole environment.
//
// Requirement on the rest of the program: nothing may reap children it did not
// start (no waitpid(-1), no SIGCHLD set to SIG_IGN), or a pid could be reused
// while a handle still names it.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "resultado.h"

namespace plataforma {

struct EstadoFilho;  // shared by the handle and the spawner that reaps it

// What to start. Standard input is always /dev/null, and no descriptor of the
// program other than the three standard streams reaches the child.
struct PedidoFilho {
  // argv[0] is the program: a path (used as given, relative ones against the
  // working folder), or a bare name looked up in the program's PATH (relative
  // PATH entries are skipped). Each value is one argument: nothing is split or
  // interpreted.
  std::vector<std::string> argv;
  // The child's working folder; none: the program's own.
  std::optional<std::filesystem::path> pasta;
  // Added, in order, over the program's own environment, which the child
  // inherits; a later entry for the same name wins.
  std::vector<std::pair<std::string, std::string>> ambiente;
  // Standard output and error: none discards them (/dev/null); a file is
  // created (0600) when missing and emptied at each start. A file that cannot
  // be opened leaves that stream discarded: the start does not fail for it.
  // Both may name the same file.
  std::optional<std::filesystem::path> saida;
  std::optional<std::filesystem::path> erro;
};

// A shell command line run by /bin/sh -c. The values reach it as the
// positional parameters $1, $2, ... and must be used there as "$1": they are
// never spliced into the command text.
PedidoFilho comando_sh(std::string_view linha, std::vector<std::string> valores = {});

// A started child. Copies share the one child; dropping every copy leaves the
// child running (and still reaped by the spawner when it ends).
class Filho {
 public:
  explicit Filho(std::shared_ptr<EstadoFilho> estado);

  pid_t pid() const { return pid_; }
  pid_t grupo() const { return pid_; }  // the child leads its own group
  // True once the child has ended and been reaped.
  bool terminou() const;
  // Blocks until the child has ended and been reaped; its exit code, 128 plus
  // the signal's number when a signal ended it, -1 when unknown.
  int esperar() const;

 private:
  friend bool parar_arvore(const Filho& filho);

// A program that replaced itself (exec, for a restart) keeps its pid and with
// it the children of what it was, which nothing in it knows any more: each is
// reaped on a thread of its own as it ends. Call once, before this run has
// started any child.
void colher_herdados();
  pid_t pid_;
  std::shared_ptr<EstadoFilho> estado_;
};

// Starts a child on the spawner thread and waits for that thread's answer:
// the child once it has replaced itself with the program (exec), or the
// system's error text of the first step that failed (PATH lookup, working
// folder, exec). When the
// spawner no longer answers, the error is "fila de processos fechada". A
// spawner thread that cannot be started is the fatal error
// "thread dos processos filhos".
lib::Resultado<Filho> iniciar_filho(const PedidoFilho& pedido);

// Starts a program that is not the program's to end: in a session of its own,
// without the parent-death signal, and not the program's child (it is handed
// to init at once), so it outlives the program and nobody needs to reap it.
// Succeeds once the program has been exec'd; else the error text of the
// first step that failed.
lib::Resultado<> iniciar_solto(const PedidoFilho& pedido);

// Where a program name leads, looked up as iniciar_filho does (a name with a
// "/" is used as given); none when nothing executable is found.
std::optional<std::filesystem::path> localizar_programa(const std::string& nome);

// Ends the child's process tree with SIGKILL, without waiting: the child, its
// process group, and every descendant found under /proc, including those that
// moved to a group or session of their own. The tree is first stopped
// (SIGSTOP) so that nothing forks past the search. A descendant orphaned
// before the call (its parent in the tree ended) is reached only while it is
// still in the child's group.
// Returns false, and signals nothing, when the child had already been reaped.
bool parar_arvore(const Filho& filho);

// A program that replaced itself (exec, for a restart) keeps its pid and with
// it the children of what it was, which nothing in it knows any more: each is
// reaped on a thread of its own as it ends. Call once, before this run has
// started any child.
void colher_herdados();

}  // namespace plataforma
