// An image file as a data: URL, for picked images and app logos.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "dados.h"
#include "ponte.h"
#include "texto.h"

namespace ponte {
namespace {

constexpr std::uintmax_t MAIOR_IMAGEM = 33'554'432;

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

}  // namespace

std::optional<std::string> imagem_data_url(const std::filesystem::path& caminho, std::uintmax_t maximo) {
  // The part after the last "." of the name: ".png" is a png (the library's
  // extension() would call it a hidden file without one).
  const std::string nome = caminho.filename().string();
  const auto ponto = nome.rfind('.');
  if (ponto == std::string::npos || ponto + 1 == nome.size()) return std::nullopt;
  const std::string extensao = texto::minusculas_ascii(nome.substr(ponto + 1));
  std::string_view tipo;
  for (const auto& [ext, t] : TIPOS)
    if (ext == extensao) tipo = t;
  if (tipo.empty()) return std::nullopt;  // the file is not touched

  const auto bytes = dados::ler_bytes(caminho, maximo ? maximo : MAIOR_IMAGEM);
  if (!bytes) return std::nullopt;
  return "data:" + std::string(tipo) + ";base64," + texto::base64(*bytes);
}

}  // namespace ponte
