#include "digestos.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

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
    if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
  }
  return saida;
}

std::string digesto_csp(std::string_view bytes) {
  const std::string normal = normalizar_quebras(bytes);
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(normal.data()), normal.size(), md);
  // 32 bytes give 44 Base64 characters; EVP_EncodeBlock adds a NUL.
  unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  const int n = EVP_EncodeBlock(b64, md, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<const char*>(b64), static_cast<std::size_t>(n)) + "'";
}

}  // namespace digestos
