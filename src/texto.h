#pragma once
// Small text helpers shared by the core: UTF-8 checks, Unicode trimming,
// cutting by code points, and JSON output that never throws.

#include <cstddef>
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

}  // namespace texto
