#pragma once
// The shape of the asset table that the packer generates at build time.
// Only contexto.cpp and the generated source include this header.

#include <cstddef>
#include <span>
#include <string_view>

namespace contexto::tabela {

struct Entrada {
  std::string_view chave;              // "/" + path inside dist/, "/" between folders
  const unsigned char* comprimido;     // Brotli stream
  std::size_t tamanho_comprimido;
  std::size_t tamanho;                 // bytes after decompression
};

struct Pagina {
  std::string_view chave;
  std::span<const std::string_view> digestos;  // hash sources of the page's inline scripts
};

// Sorted by key in byte order, so a lookup is a binary search.
std::span<const Entrada> entradas();
// The hash sources of every script file of the table, sorted.
std::span<const std::string_view> digestos_scripts();
std::span<const Pagina> paginas();
std::span<const unsigned char> icone_png();

}  // namespace contexto::tabela
