#pragma once
// A result in an assertion: its error text, none on success, so that a failed
// assertion shows what the program said.

#include <optional>
#include <string>

#include "resultado.h"

namespace teste {

template <class T>
std::optional<std::string> erro_de(const lib::Resultado<T>& r) {
  if (r) return std::nullopt;
  return r.erro();
}

}  // namespace teste
