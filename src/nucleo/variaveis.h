#pragma once
// The program's environment variables read as text.

#include <optional>
#include <string>

namespace variaveis {

// The variable's value when it is set and valid UTF-8 (an empty one
// included); anything else counts as unset. Paths that are used as bytes read
// the environment themselves.
std::optional<std::string> texto(const char* nome);

}  // namespace variaveis
