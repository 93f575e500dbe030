#pragma once
// Script digests for the content security policy. Shared by the asset packer,
// which computes them when the program is built, and by the tests.

#include <string>
#include <string_view>

namespace digestos {

// Every CR LF pair and every lone CR becomes LF, so a script checked out with
// either line ending gets the same digest.
std::string normalizar_quebras(std::string_view bytes);

// The hash source for a script's bytes: 'sha256-<standard Base64>', quotes
// included, over the bytes after normalizar_quebras.
std::string digesto_csp(std::string_view bytes);

}  // namespace digestos
