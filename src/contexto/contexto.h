#pragma once
// What the program is and carries, fixed when it is built: package information,
// configuration, the content security policy, the interface as an embedded
// table of compressed files with the digests of its scripts, and the window
// icon. Read-only for the life of the process.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace contexto {

struct Versao {
  int major = 0;
  int minor = 0;
  int patch = 0;
  friend constexpr bool operator==(const Versao&, const Versao&) = default;
};

// "MAJOR.MINOR.PATCH", decimal without leading zeros; anything else
// (pre-release or build parts included) gives nothing.
constexpr std::optional<Versao> analisar_versao(std::string_view texto) {
  Versao v;
  int* partes[] = {&v.major, &v.minor, &v.patch};
  std::size_t i = 0;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      if (i >= texto.size() || texto[i] != '.') return std::nullopt;
      ++i;
    }
    const std::size_t inicio = i;
    long long n = 0;
    while (i < texto.size() && texto[i] >= '0' && texto[i] <= '9') {
      n = n * 10 + (texto[i] - '0');
      if (n > 0x7FFFFFFF) return std::nullopt;
      ++i;
    }
    if (i == inicio || (texto[inicio] == '0' && i - inicio > 1)) return std::nullopt;
    *partes[k] = static_cast<int>(n);
  }
  if (i != texto.size()) return std::nullopt;
  return v;
}

struct Pacote {
  std::string_view nome;
  std::string_view versao_texto;
  Versao versao;
  std::string_view autores;
  std::string_view descricao;
  std::string_view nome_pacote;
};
const Pacote& pacote();

struct Configuracao {
  std::string_view nome_produto;
  std::string_view versao;
  std::string_view identificador;  // also names the per-user folder of page profiles
};
const Configuracao& configuracao();

// Scheme origins of the interface and of the hub images.
inline constexpr std::string_view origem_interface = "lumeride://localhost";
inline constexpr std::string_view origem_hub = "hub://localhost";

struct Diretiva {
  std::string_view nome;
  std::string_view fontes;  // sources separated by single spaces
};
// The eleven directives in the order the program declares them; script-src
// here is the declared base, without the script digests.
std::span<const Diretiva> csp();

// Hash sources that a page may run: every script digest of the table plus the
// page's own (none for "/index.html").
std::vector<std::string_view> digestos(std::string_view pagina);

// The policy text for a page: "name sources; name sources; ...", with
// script-src extended by digestos(pagina).
std::string politica(std::string_view pagina = "/index.html");

// The decompressed bytes of a table entry, or nothing for an unknown key.
std::optional<std::string> ativo(std::string_view chave);

// Every key of the table, in byte order.
std::vector<std::string_view> chaves();

// The content type that the key's extension implies.
std::string tipo_conteudo(std::string_view chave);

// HTML with the policy as <meta http-equiv="Content-Security-Policy"> placed
// as the first child of <head>, so it holds before any script or style loads.
// Without a <head> tag the element goes right after <html> (or the doctype, or
// at the start), where the parser still puts it into the implied head.
std::string inserir_politica(std::string_view html, std::string_view politica);

// What the interface's scheme answers with: the entry's bytes, and for an HTML
// page the same bytes carrying its policy.
std::optional<std::string> servir(std::string_view chave);

// The window icon: a 256x256 RGBA PNG.
std::span<const unsigned char> icone_png();

}  // namespace contexto
