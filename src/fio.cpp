/*
 * Runs work on detached threads that nobody joins, including a delayed restart of the app.
 */
#include "fio.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "app.h"
#include "fatal.h"

namespace lib {

bool tentar_soltar(std::function<void()> trabalho) {
  try {
    std::thread(std::move(trabalho)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void soltar(std::function<void()> trabalho) {
  if (!tentar_soltar(std::move(trabalho))) fatal("failed to spawn thread");
}

void reiniciar_depois(App& app) {
  soltar([&app] {
    // The wait happens on the new thread, so the caller returns at once; app must still exist when
    // it ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    app.reiniciar();
  });
}

}  // namespace lib
