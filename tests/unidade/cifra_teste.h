/*
 * Seals a text under a 32-byte key and opens it again, with base64 on the outside both ways.
 * cifrar draws a nonce, puts the tag after the ciphertext and encodes the whole with b64; decifrar
 * decodes it, splits it at fixed offsets and returns the text only when the tag matches. Nothing
 * is kept between calls, so both sides need just the same key.
 */
#pragma once
// The tests' own AES-256-GCM and base64 (OpenSSL), to read and make history
// entries without the program's code: nonce (12) + ciphertext + tag (16).

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <optional>
#include <string>

namespace teste {

using Chave32 = std::array<unsigned char, 32>;

inline std::string b64(const std::string& bytes) {
  // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
  // writes; the resize drops that NUL.
  std::string s(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  s.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(s.data()),
                           reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size())));
  return s;
}

inline std::string de_b64(const std::string& t) {
  std::string s(t.size() / 4 * 3 + 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(s.data()),
                                reinterpret_cast<const unsigned char*>(t.data()), static_cast<int>(t.size()));
  if (n < 0) return {};
  s.resize(static_cast<std::size_t>(n));
  // EVP_DecodeBlock counts padding as zero bytes: "YQ==" decodes to 3, and the 2 signs taken off
  // leave 1.
  const std::size_t pad = t.size() - t.find_last_not_of('=') - 1;
  s.resize(s.size() - pad);
  return s;
}

inline std::string cifrar(const Chave32& k, const std::string& claro) {
  unsigned char nonce[12];
  RAND_bytes(nonce, 12);
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, k.data(), nonce);
  std::string out(reinterpret_cast<char*>(nonce), 12);
  std::string cifra(claro.size() + 16, '\0');
  int n = 0, f = 0;
  EVP_EncryptUpdate(c, reinterpret_cast<unsigned char*>(cifra.data()), &n,
                    reinterpret_cast<const unsigned char*>(claro.data()), static_cast<int>(claro.size()));
  EVP_EncryptFinal_ex(c, reinterpret_cast<unsigned char*>(cifra.data()) + n, &f);
  // GCM has its tag ready only after the final call.
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, cifra.data() + n + f);
  EVP_CIPHER_CTX_free(c);
  return b64(out + cifra);
}

// The text of an entry's `data`, or none when it does not authenticate.
inline std::optional<std::string> decifrar(const Chave32& k, const std::string& data) {
  const std::string b = de_b64(data);
  // Nonce and tag alone make 28 bytes, an empty text; anything shorter would make the subtraction
  // below wrap.
  if (b.size() < 28) return std::nullopt;
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, k.data(), reinterpret_cast<const unsigned char*>(b.data()));
  std::string claro(b.size() - 28, '\0');
  int n = 0, f = 0;
  EVP_DecryptUpdate(c, reinterpret_cast<unsigned char*>(claro.data()), &n,
                    reinterpret_cast<const unsigned char*>(b.data()) + 12, static_cast<int>(claro.size()));
  std::string tag = b.substr(b.size() - 16);
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, tag.data());
  const bool ok = EVP_DecryptFinal_ex(c, reinterpret_cast<unsigned char*>(claro.data()) + n, &f) == 1;
  EVP_CIPHER_CTX_free(c);
  if (!ok) return std::nullopt;
  return claro;
}

}  // namespace teste
