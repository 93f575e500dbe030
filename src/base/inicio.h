#pragma once

namespace base {

// Builds the application, runs its event loop, and on its end stops the
// program's children. Returns the exit code (or restarts the program).
int executar(int argc, char** argv);

}  // namespace base
