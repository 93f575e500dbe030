/*
 * Raises a broken invariant as an exception that unwinds the caller.
 */
#include "fatal.h"

namespace lib {

void fatal(const std::string& mensagem) { throw ErroFatal(mensagem); }

}  // namespace lib
