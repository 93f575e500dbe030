// An image file as a data: URL, for picked images and app logos.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "dados.h"
#include "ponte.h"

namespace ponte {
namespace {

// 32 MiB, handed to dados::ler_bytes as its limit. Base64 turns 3 bytes into 4 characters, so a
// file of this size would become about 44.7 million characters.
constexpr std::uintmax_t MAIOR_IMAGEM = 33'554'432;

// Keys are lower case without a dot, because imagem_data_url strips the dot and folds ASCII
// capitals before comparing.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> TIPOS = {{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"bmp", "image/bmp"},
    {"svg", "image/svg+xml"},
    {"avif", "image/avif"},
    {"ico", "image/x-icon"},
}};

std::string base64(std::string_view bytes) {
  static constexpr char ALFABETO[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string r;
  r.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Without the cast, a byte above 0x7F could be negative and its sign bits would spill over the
  // neighbouring bytes when shifted.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = b(i) << 16 | b(i + 1) << 8 | b(i + 2);
    r += ALFABETO[v >> 18 & 63];
    r += ALFABETO[v >> 12 & 63];
    r += ALFABETO[v >> 6 & 63];
    r += ALFABETO[v & 63];
  }
  // One or two bytes are left: missing ones count as zero bits and '=' fills the group to four
  // characters. The single byte 0x4D gives indexes 19 and 16, so "TQ==".
  if (const std::size_t resto = bytes.size() - i) {
    const unsigned v = b(i) << 16 | (resto == 2 ? b(i + 1) << 8 : 0);
    r += ALFABETO[v >> 18 & 63];
    r += ALFABETO[v >> 12 & 63];
    r += resto == 2 ? ALFABETO[v >> 6 & 63] : '=';
    r += '=';
  }
  return r;
}

}  // namespace

std::optional<std::string> imagem_data_url(const std::filesystem::path& caminho) {
  // A name that is all extension (".png") has none.
  const std::string ext = caminho.extension().string();
  if (ext.empty()) return std::nullopt;
  std::string extensao = ext.substr(1);
  for (char& c : extensao)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string_view tipo;
  for (const auto& [ext, t] : TIPOS)
    if (ext == extensao) tipo = t;
  if (tipo.empty()) return std::nullopt;  // the file is not touched

  const auto bytes = dados::ler_bytes(caminho, MAIOR_IMAGEM);
  if (!bytes) return std::nullopt;
  return "data:" + std::string(tipo) + ";base64," + base64(*bytes);
}

}  // namespace ponte
