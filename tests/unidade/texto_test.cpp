#include <gtest/gtest.h>

#include "texto.h"

TEST(Texto, Utf8Valido) {
  struct Caso { std::string bytes; bool valido; } casos[] = {
      {"", true}, {"abc", true}, {"a\xC3\xA7\xC3\xA3o", true}, {"\xF0\x9F\x98\x80", true},
      {"\xC3", false},                 // cut short
      {"\xC0\xAF", false},             // overlong
      {"\xED\xA0\x80", false},         // surrogate
      {"\xF4\x90\x80\x80", false},     // above U+10FFFF
      {"\xFF\xFE{}", false},           // UTF-16 byte-order mark
  };
  for (const auto& c : casos) EXPECT_EQ(texto::utf8_valido(c.bytes), c.valido) << c.bytes;
}

TEST(Texto, AparaEspacosUnicode) {
  EXPECT_EQ(texto::aparar(" \t\r\n x y \n"), "x y");
  EXPECT_EQ(texto::aparar("\xC2\xA0\xE3\x80\x80token\xE2\x80\xA8"), "token");  // NBSP, ideographic, LS
  EXPECT_EQ(texto::aparar("   "), "");
  EXPECT_EQ(texto::aparar("\xE2\x80\x8Bz"), "\xE2\x80\x8Bz");  // zero-width space is not white space
}

TEST(Texto, PrimeirosCodepointsNaoCortaCaractere) {
  EXPECT_EQ(texto::primeiros_codepoints("a\xC3\xA7\xF0\x9F\x98\x80z", 3), "a\xC3\xA7\xF0\x9F\x98\x80");
  EXPECT_EQ(texto::primeiros_codepoints("ab", 80), "ab");
}

TEST(Texto, JsonComBytesInvalidosNaoLanca) {
  const nlohmann::json j = {{"k", std::string("a\xFF" "b")}, {"n", "x\n\x01"}};
  EXPECT_EQ(texto::json_compacto(j), "{\"k\":\"a\xEF\xBF\xBD" "b\",\"n\":\"x\\n\\u0001\"}");
}
