#pragma once
// Detached threads of the program: one-off work that outlives its caller, and
// the delayed restart after a change that only a new start picks up.

#include <functional>

namespace lib {

class App;

// Starts `trabalho` on a new thread that is never joined. A thread that cannot
// be started is a broken invariant: lib::fatal("failed to spawn thread").
void soltar(std::function<void()> trabalho);

// Restarts the program 800 ms from now, on a thread of its own, so the answer
// of the command that asked for it reaches the interface first.
void reiniciar_depois(App& app);

}  // namespace lib
