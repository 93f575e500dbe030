/*
 * Runs work on detached threads that share one queue and its counters under a single lock,
 * released while work runs. Sending adds a worker when the idle ones cannot cover the queue. The
 * ordered queue sits on top: a flag keeps a single drain going on the pool, which runs its entries
 * one after another.
 */
#include "pool.h"

#include <system_error>
#include <thread>

namespace lib {

Pool::Pool(std::size_t minimo, std::size_t maximo, std::chrono::seconds ocioso)
    : minimo_(minimo), maximo_(maximo < 1 ? 1 : maximo), ocioso_(ocioso) {}

Pool::~Pool() {
  std::unique_lock lock(trava_);
  parando_ = true;
  sinal_.notify_all();
  // Detached workers cannot be joined, so their count is awaited; they leave only once the queue
  // is empty, so work already queued still runs.
  fim_.wait(lock, [&] { return vivos_ == 0; });
}

bool Pool::enviar(std::function<void()> trabalho) {
  std::function<void()> recusado;  // dropped after the lock is released
  {
    std::lock_guard lock(trava_);
    fila_.push_back(std::move(trabalho));
    // A notified worker counts as idle until it wakes, hence the comparison with the queue's
    // length: one idle worker and two entries start another thread.
    if (livres_ >= fila_.size() || vivos_ >= maximo_) {
      sinal_.notify_one();
      return true;
    }
    try {
      std::thread(&Pool::trabalhar, this).detach();
      ++vivos_;
      return true;
    } catch (const std::system_error&) {
      // The workers alive will get to it; with none, nothing would.
      if (vivos_ > 0) return true;
      // The lock has been held since the push, so the last entry is still this one.
      recusado = std::move(fila_.back());
      fila_.pop_back();
    }
  }
  return false;
}

std::size_t Pool::trabalhadores() const {
  std::lock_guard lock(trava_);
  return vivos_;
}

void Pool::trabalhar() {
  std::unique_lock lock(trava_);
  for (;;) {
    while (fila_.empty() && !parando_) {
      ++livres_;
      const bool acordou = sinal_.wait_for(lock, ocioso_, [&] { return !fila_.empty() || parando_; });
      --livres_;
      // A timeout with the queue still empty; workers within the minimum go round and wait again.
      if (!acordou && vivos_ > minimo_) {
        if (--vivos_ == 0) fim_.notify_all();
        return;
      }
    }
    if (fila_.empty()) break;  // stopping and nothing left
    auto trabalho = std::move(fila_.front());
    fila_.pop_front();
    lock.unlock();
    trabalho();
    trabalho = nullptr;  // what it held goes before the lock is taken again
    lock.lock();
  }
  if (--vivos_ == 0) fim_.notify_all();
}

bool EmOrdem::enviar(std::function<void()> trabalho) {
  {
    std::lock_guard lock(trava_);
    fila_.push_back(std::move(trabalho));
    if (drenando_) return true;  // the running drain gets to it
    drenando_ = true;
  }
  if (pool_.enviar([this] { drenar(); })) return true;
  std::deque<std::function<void()>> recusados;  // dropped after the lock is released
  {
    std::lock_guard lock(trava_);
    recusados = std::move(fila_);
    fila_.clear();
    drenando_ = false;
  }
  return false;
}

void EmOrdem::drenar() {
  for (;;) {
    std::function<void()> trabalho;
    {
      std::lock_guard lock(trava_);
      if (fila_.empty()) {
        // Cleared under the same lock that found the queue empty, so a later send starts a new
        // drain.
        drenando_ = false;
        return;
      }
      trabalho = std::move(fila_.front());
      fila_.pop_front();
    }
    trabalho();
  }
}

}  // namespace lib
