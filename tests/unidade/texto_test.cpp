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

// The history's key and entries, data: URLs and script digests all go through
// this one codec: every length of the last group, and bytes with the high bit.
TEST(Texto, Base64NosDoisSentidos) {
  struct Caso { std::string bytes, texto; } casos[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\x00\x10", 3), "/wAQ"},
      {"\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(texto::base64(c.bytes), c.texto) << c.texto;
    EXPECT_EQ(texto::de_base64(c.texto), c.bytes) << c.texto;
  }
}

TEST(Texto, De64SoAFormaPadrao) {
  for (const char* ruim : {"YWJjZA", "YWJjZA=", "YWJjZB==", "YW=jZA==", "YWJj ZA==", "YWJjZA-_", "YQ=a", "===="})
    EXPECT_FALSE(texto::de_base64(ruim)) << ruim;
}

// Case folds ASCII letters only, in any locale: a byte of a UTF-8 sequence
// never matches another one.
TEST(Texto, CaixaSoAscii) {
  EXPECT_EQ(texto::minusculas_ascii("Content-TYPE \xC3\x89"), "content-type \xC3\x89");
  EXPECT_EQ(texto::maiusculas_ascii("delete \xC3\xA9"), "DELETE \xC3\xA9");
  struct Caso { std::string_view a, b; bool iguais; } casos[] = {
      {"", "", true},          {"HTML", "html", true},   {"Htm", "html", false},
      {"a\xC3\x89", "A\xC3\xA9", false},  // É is not é
      {"@[", "`{", false},     // the neighbours of A-Z and a-z
  };
  for (const auto& c : casos) EXPECT_EQ(texto::iguais_sem_caixa(c.a, c.b), c.iguais) << c.a << " " << c.b;
}

TEST(Texto, HexMinusculoDoisDigitosPorByte) {
  EXPECT_EQ(texto::hex(""), "");
  EXPECT_EQ(texto::hex(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
}

TEST(Texto, PercentuaisEstritos) {
  const std::pair<const char*, std::optional<std::string>> casos[] = {
      {"/a%20b%23c", "/a b#c"}, {"%2f%2F", "//"}, {"sem", "sem"}, {"", ""},
      {"%", std::nullopt},       {"%4", std::nullopt}, {"%zz", std::nullopt}, {"a%g0", std::nullopt},
  };
  for (const auto& [entrada, esperado] : casos) EXPECT_EQ(texto::de_percentuais(entrada), esperado) << entrada;
}
