/*
 * Converts and checks text byte by byte: UTF-8 validation, trimming, cutting and repair, ASCII
 * case, base64, hex and percent decoding. The validator, the trimmer and the cutter share one
 * strict decoder and differ in how they treat a malformed byte: the first refuses the text, the
 * others step over it as one unit. Decoders of outside text return no value on bad input instead
 * of a partial result.
 */
#include "texto.h"

#include <algorithm>
#include <cstring>

namespace texto {
namespace {

// Decodes one code point at s[i]; returns its length or 0 when malformed.
std::size_t decodificar(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  std::size_t n;
  char32_t min;
  if (c < 0x80) { cp = c; return 1; }
  // The lead byte gives the length, the first payload bits and the smallest value that length may
  // encode. C3 A9 starts with 3, and the loop below makes it 3 << 6 | 0x29 = 0xE9.
  if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1F; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0F; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07; min = 0x10000; }
  else return 0;
  // A sequence cut off by the end of the text is malformed, and the bytes past it must not be
  // read.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Refuses overlong forms, values past the Unicode range and surrogates: C0 80 decodes to 0,
  // below the minimum of 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool espaco_unicode(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

// Stops at the first malformed sequence; empty text is valid.
bool utf8_valido(std::string_view s) {
  char32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = decodificar(s, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string aparar(std::string_view s) {
  // Walk code points; remember where the last non-space one ends.
  std::size_t inicio = s.size(), fim = 0;
  char32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = decodificar(s, i, cp);
    if (n == 0) { n = 1; cp = 0xFFFD; }  // a stray byte is not white space
    if (!espaco_unicode(cp)) {
      // The text's size serves as "nothing found yet", so only the first non-space code point sets
      // the start.
      if (inicio == s.size()) inicio = i;
      fim = i + n;
    }
    i += n;
  }
  if (inicio == s.size()) return {};
  // Inner white space stays: for "  a b " the start is 2 and the end 5, which leaves "a b".
  return std::string(s.substr(inicio, fim - inicio));
}

std::string primeiros_codepoints(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  char32_t cp;
  for (std::size_t k = 0; k < n && i < s.size(); ++k) {
    const std::size_t len = decodificar(s, i, cp);
    // A malformed byte counts as one code point, so the loop always advances and a well-formed
    // sequence is never split.
    i += len == 0 ? 1 : len;
  }
  return std::string(s.substr(0, i));
}

// The text of bytes that should be UTF-8: each ill-formed sequence (its
// longest well-formed prefix) becomes one U+FFFD.
std::string utf8_com_substituto(std::string_view s) {
  if (utf8_valido(s)) return std::string(s);
  std::string r;
  r.reserve(s.size() + 16);
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = byte(i);
    if (c < 0x80) {
      r += static_cast<char>(c);
      ++i;
      continue;
    }
    // Stays 0 for bytes that cannot lead a sequence (80 to C1, F5 to FF); each of those is
    // replaced alone. The narrowed second-byte ranges keep out overlong forms, surrogates and
    // values above U+10FFFF.
    std::size_t n = 0;
    unsigned char baixo = 0x80, alto = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c == 0xE0) n = 3, baixo = 0xA0;
    else if (c == 0xED) n = 3, alto = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) n = 3;
    else if (c == 0xF0) n = 4, baixo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) n = 4;
    else if (c == 0xF4) n = 4, alto = 0x8F;
    // j: the end of the longest well-formed prefix of the sequence.
    std::size_t j = i + 1;
    for (std::size_t k = 1; n != 0 && k < n && j < s.size(); ++k, ++j) {
      const unsigned char lo = k == 1 ? baixo : 0x80, hi = k == 1 ? alto : 0xBF;
      if (byte(j) < lo || byte(j) > hi) break;
    }
    // Only a complete sequence is copied. E2 82 41 stops after two bytes, giving one U+FFFD, and
    // the 41 is then read afresh as "A".
    if (n != 0 && j == i + n) {
      r.append(s.substr(i, n));
    } else {
      r += "\xEF\xBF\xBD";  // U+FFFD
    }
    i = j;
  }
  return r;
}

std::string json_compacto(const nlohmann::json& j) {
  // With the replace handler, ill-formed UTF-8 inside a string becomes U+FFFD where the default
  // handler would throw.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string erro_sistema(int codigo) {
  char buf[256];
  // This form may return a fixed string and leave `buf` untouched, so only the returned pointer is
  // used.
  const char* msg = strerror_r(codigo, buf, sizeof buf);  // GNU form
  return std::string(msg) + " (os error " + std::to_string(codigo) + ")";
}

std::string minusculas_ascii(std::string_view s) {
  std::string r(s);
  std::transform(r.begin(), r.end(), r.begin(), minuscula_ascii);
  return r;
}

std::string maiusculas_ascii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

bool iguais_sem_caixa(std::string_view a, std::string_view b) {
  // The sizes are compared first because this std::equal would otherwise read past a shorter `b`.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return minuscula_ascii(x) == minuscula_ascii(y);
         });
}

std::string base64(std::string_view bytes) {
  static constexpr char ALFABETO[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string r;
  // Four characters for every three bytes begun: 4 bytes give (4 + 2) / 3 * 4 = 8.
  r.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto b = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = b(i) << 16 | b(i + 1) << 8 | b(i + 2);
    r += ALFABETO[v >> 18 & 63];
    r += ALFABETO[v >> 12 & 63];
    r += ALFABETO[v >> 6 & 63];
    r += ALFABETO[v & 63];
  }
  if (const std::size_t resto = bytes.size() - i) {
    // The missing bytes count as zero bits. "M" (4D) becomes 4D0000, whose top two groups are 19
    // and 16, giving "TQ==".
    const unsigned v = b(i) << 16 | (resto == 2 ? b(i + 1) << 8 : 0);
    r += ALFABETO[v >> 18 & 63];
    r += ALFABETO[v >> 12 & 63];
    r += resto == 2 ? ALFABETO[v >> 6 & 63] : '=';
    r += '=';
  }
  return r;
}

std::optional<std::string> de_base64(std::string_view t) {
  auto valor = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  // Padding is required, so "TQ" is refused; empty text decodes to an empty string, not to a
  // failure.
  if (t.size() % 4 != 0) return std::nullopt;
  std::string r;
  r.reserve(t.size() / 4 * 3);
  for (std::size_t i = 0; i < t.size(); i += 4) {
    const bool ultimo = i + 4 == t.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = t[i + k];
      // Padding may take only the last two places of the final group; elsewhere "=" falls through
      // and is refused.
      if (c == '=' && ultimo && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return std::nullopt;  // "=" only at the very end
      v[k] = valor(c);
      if (v[k] < 0) return std::nullopt;
    }
    // "TQ==" gives 4D0000 and yields the one byte 4D, while "TR==" gives 4D1000 and is refused
    // below, so each byte string has a single accepted spelling.
    const unsigned n = (unsigned(v[0]) << 18) | (unsigned(v[1]) << 12) | (unsigned(v[2]) << 6) | unsigned(v[3]);
    // Bits below the last whole byte must be zero.
    if ((pad == 1 && (n & 0xFF) != 0) || (pad == 2 && (n & 0xFFFF) != 0)) return std::nullopt;
    r += static_cast<char>((n >> 16) & 0xFF);
    if (pad < 2) r += static_cast<char>((n >> 8) & 0xFF);
    if (pad < 1) r += static_cast<char>(n & 0xFF);
  }
  return r;
}

std::string hex(std::string_view bytes) {
  static constexpr char D[] = "0123456789abcdef";
  std::string r;
  r.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Without the cast, a byte from 80 up could be negative and index outside the digits.
    const auto b = static_cast<unsigned char>(c);
    r += D[b >> 4];
    r += D[b & 15];
  }
  return r;
}

int valor_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = minuscula_ascii(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::optional<std::string> de_percentuais(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      r += s[i];
      continue;
    }
    // Both digits must exist: "%41" passes and becomes 4 * 16 + 1 = 65, "A", while "%4" fails the
    // whole text.
    if (i + 2 >= s.size()) return std::nullopt;
    const int a = valor_hex(s[i + 1]), b = valor_hex(s[i + 2]);
    if (a < 0 || b < 0) return std::nullopt;
    // The result may hold any byte, zero included, and is not checked as UTF-8; "+" is left as it
    // is.
    r += static_cast<char>(a * 16 + b);
    i += 2;
  }
  return r;
}

}  // namespace texto
