/*
 * Copies the getenv result into an owned string, because later environment changes may invalidate
 * the pointer.
 */
#include "variaveis.h"

#include <cstdlib>

#include "texto.h"

namespace variaveis {

std::optional<std::string> texto(const char* nome) {
  const char* v = std::getenv(nome);
  if (!v || !texto::utf8_valido(v)) return std::nullopt;
  return std::string(v);
}

}  // namespace variaveis
