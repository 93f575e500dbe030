/*
 * Hashes a script's line-ending-normalized bytes with SHA-256 and formats the digest as a CSP
 * source.
 */
#include "digestos.h"

#include <openssl/sha.h>

#include "texto.h"

namespace digestos {

std::string normalizar_quebras(std::string_view bytes) {
  std::string saida;
  saida.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r') {
      saida += bytes[i];
      continue;
    }
    saida += '\n';
    // Skips the LF of a pair, so "\r\n\r" gives two LFs; the bound check covers a final CR.
    if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
  }
  return saida;
}

std::string digesto_csp(std::string_view bytes) {
  const std::string normal = normalizar_quebras(bytes);
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(normal.data()), normal.size(), md);
  // Explicit length, since the raw digest may contain zero bytes.
  return "'sha256-" + texto::base64(std::string_view(reinterpret_cast<const char*>(md), sizeof md)) + "'";
}

}  // namespace digestos
