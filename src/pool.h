#pragma once
// The pool that runs task commands and their blocking work. It grows whenever
// every worker is busy, so a task that waits for minutes never delays another;
// idle workers above the minimum leave after a while.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace lib {

class Pool {
 public:
  explicit Pool(std::size_t minimo = 32, std::chrono::seconds ocioso = std::chrono::seconds(60));
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // False when the work could not be queued: every worker is busy and the
  // system gives no new thread. The work is then dropped, not run.
  bool enviar(std::function<void()> trabalho);
  std::size_t trabalhadores() const;

 private:
  void trabalhar();

  const std::size_t minimo_;
  const std::chrono::seconds ocioso_;
  mutable std::mutex trava_;
  std::condition_variable sinal_;
  std::condition_variable fim_;
  std::deque<std::function<void()>> fila_;
  std::size_t vivos_ = 0;
  std::size_t livres_ = 0;
  bool parando_ = false;
};

}  // namespace lib
