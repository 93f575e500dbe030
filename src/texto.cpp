/*
 * Checks, trims, cuts and repairs UTF-8 text, and turns JSON values and system error codes into
 * strings. Checking, trimming and cutting all step through the text with one strict decoder, and
 * each decides for itself what a malformed byte means. The repair scans on its own, because it has
 * to know how far a broken sequence was still well formed, which the decoder's 0 does not tell. No
 * state is kept between calls.
 */
#include "texto.h"

#include <cstring>
#include <optional>

namespace texto {
namespace {

// Decodes one code point at s[i]; returns its length or 0 when malformed.
std::size_t decodificar(std::string_view s, std::size_t i, char32_t& cp) {
  // char may be signed, so bytes from 0x80 up are made unsigned before the masks and comparisons.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  std::size_t n;
  char32_t min;
  if (c < 0x80) { cp = c; return 1; }
  // The lead byte gives the length, the first bits and the smallest value that needs this length.
  // For C3 A9, n is 2 and cp starts as 3; the next byte adds 0x29, giving 0xE9.
  if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1F; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0F; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07; min = 0x10000; }
  else return 0;
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Refuses overlong forms, such as C0 AF, which would decode to 0x2F, along with surrogates and
  // values past the end of Unicode.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// U+200B, the zero-width space, falls just outside the 0x2000 to 0x200A range, so aparar keeps it.
bool espaco_unicode(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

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
      if (inicio == s.size()) inicio = i;
      fim = i + n;
    }
    i += n;
  }
  // inicio still at the end means that no character other than white space was found, or that the
  // text is empty.
  if (inicio == s.size()) return {};
  return std::string(s.substr(inicio, fim - inicio));
}

std::string primeiros_codepoints(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  char32_t cp;
  for (std::size_t k = 0; k < n && i < s.size(); ++k) {
    const std::size_t len = decodificar(s, i, cp);
    // A malformed byte counts as one code point, so the walk always advances and i never passes
    // the end.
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
    std::size_t n = 0;
    unsigned char baixo = 0x80, alto = 0xBF;  // range of the second byte
    // Lead bytes that can start no sequence, 0x80 to 0xC1 and 0xF5 to 0xFF, leave n at 0 and are
    // replaced one by one.
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c == 0xE0) n = 3, baixo = 0xA0;
    else if (c == 0xED) n = 3, alto = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) n = 3;
    else if (c == 0xF0) n = 4, baixo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) n = 4;
    else if (c == 0xF4) n = 4, alto = 0x8F;
    // j: the end of the longest well-formed prefix of the sequence.
    std::size_t j = i + 1;
    // For E2 82 41 the loop stops at 41: the first two bytes become one U+FFFD and the A is read
    // next. For E0 80 the second byte is below 0xA0, so each byte gets its own U+FFFD.
    for (std::size_t k = 1; n != 0 && k < n && j < s.size(); ++k, ++j) {
      const unsigned char lo = k == 1 ? baixo : 0x80, hi = k == 1 ? alto : 0xBF;
      if (byte(j) < lo || byte(j) > hi) break;
    }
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
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string erro_sistema(int codigo) {
  char buf[256];
  // The GNU form may return a fixed string and leave buf untouched, so only the returned pointer
  // is used.
  const char* msg = strerror_r(codigo, buf, sizeof buf);  // GNU form
  return std::string(msg) + " (os error " + std::to_string(codigo) + ")";
}

}  // namespace texto
