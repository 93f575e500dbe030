#pragma once
// The pool that runs task commands and other blocking work (hub:// requests).
// It starts a worker whenever every worker is busy, up to `maximo`; beyond that
// work waits in the queue, in order. Workers above `minimo` leave after a
// while idle. Work must not throw: the command dispatcher is the failure
// boundary of what it sends here.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace lib {

class Pool {
 public:
  // Sized for blocking work: most tasks wait on the network or a child process.
  static constexpr std::size_t MAXIMO = 64;

  explicit Pool(std::size_t minimo = 4, std::size_t maximo = MAXIMO,
                std::chrono::seconds ocioso = std::chrono::seconds(30));
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // False when the work could not be queued: no worker is alive and the system
  // gives no new thread. The work is then dropped, not run.
  bool enviar(std::function<void()> trabalho);
  std::size_t trabalhadores() const;

 private:
  void trabalhar();

  const std::size_t minimo_;
  const std::size_t maximo_;
  const std::chrono::seconds ocioso_;
  mutable std::mutex trava_;
  std::condition_variable sinal_;
  std::condition_variable fim_;
  std::deque<std::function<void()>> fila_;
  std::size_t vivos_ = 0;
  std::size_t livres_ = 0;
  bool parando_ = false;
};

// Work that must happen in the order it was sent (writes of one file, say):
// run on the pool one piece at a time, each after the one before has ended.
class EmOrdem {
 public:
  explicit EmOrdem(Pool& pool) : pool_(pool) {}
  EmOrdem(const EmOrdem&) = delete;
  EmOrdem& operator=(const EmOrdem&) = delete;

  // False when the pool took nothing: the work is dropped, not run.
  bool enviar(std::function<void()> trabalho);

 private:
  void drenar();

  Pool& pool_;
  std::mutex trava_;
  std::deque<std::function<void()>> fila_;
  bool drenando_ = false;
};

}  // namespace lib
