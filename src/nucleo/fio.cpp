/*
 * Hands work to detached threads; the delayed restart sleeps on one, so its caller returns at
 * once.
 */
#include "fio.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "app.h"
#include "fatal.h"

namespace lib {

void soltar(std::function<void()> trabalho) {
  try {
    std::thread(std::move(trabalho)).detach();
  } catch (const std::system_error&) {
    fatal("failed to spawn thread");
  }
}

void reiniciar_depois(App& app) {
  // `app` is held by reference and must outlive the wait.
  soltar([&app] {
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    app.reiniciar();
  });
}

}  // namespace lib
