#pragma once
// A broken invariant of the program itself. It stops the thread or task in
// which it happens: a task answers its caller with a failure, the main thread
// ends the program.

#include <stdexcept>
#include <string>

namespace lib {

struct ErroFatal : std::logic_error {
  using std::logic_error::logic_error;
};

[[noreturn]] void fatal(const std::string& mensagem);

}  // namespace lib
