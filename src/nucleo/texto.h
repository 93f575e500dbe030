#pragma once
// Small text helpers shared by the core: UTF-8 checks, Unicode trimming,
// cutting by code points, JSON output that never throws, ASCII case, base64
// and hexadecimal.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace texto {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool utf8_valido(std::string_view s);

// Bytes that should be UTF-8 as text: each ill-formed sequence (its longest
// well-formed prefix) becomes one U+FFFD.
std::string utf8_com_substituto(std::string_view s);

// Removes Unicode White_Space characters from both ends.
std::string aparar(std::string_view s);

// The first n code points of valid UTF-8 text (the whole text when shorter).
std::string primeiros_codepoints(std::string_view s, std::size_t n);

// Compact JSON text; text that is not valid UTF-8 is replaced, never thrown on.
std::string json_compacto(const nlohmann::json& j);

// The text of a system error the way it is reported to callers:
// the system's message followed by the numeric code.
std::string erro_sistema(int codigo);

// ASCII case only: protocol names (HTTP headers, schemes, hosts, hex digits,
// file extensions) fold A-Z and a-z and nothing else, whatever the locale.
inline char minuscula_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string minusculas_ascii(std::string_view s);
std::string maiusculas_ascii(std::string_view s);
bool iguais_sem_caixa(std::string_view a, std::string_view b);

// Standard base64 with padding. Decoding is strict: anything else (a missing
// "=", bits left over in the last character, other characters, white space)
// gives none.
std::string base64(std::string_view bytes);
std::optional<std::string> de_base64(std::string_view texto);

// Bytes in lower-case hexadecimal, two digits each (digests).
std::string hex(std::string_view bytes);
// The value of one hexadecimal digit (either case), -1 for any other character.
int valor_hex(char c);
// "%XX" sequences decoded to their bytes; none when one is cut short or not
// hexadecimal.
std::optional<std::string> de_percentuais(std::string_view s);

}  // namespace texto
