#include "contexto.h"

#include <brotli/decode.h>

#include <algorithm>

#include "contexto_tabela.h"
#include "texto.h"

#ifndef LUMERIDE_VERSAO
#error "LUMERIDE_VERSAO must come from the build (the project version)"
#endif

namespace contexto {

namespace {

constexpr std::string_view versao_texto = LUMERIDE_VERSAO;
// The version is a literal of the build; a malformed one stops the build, not the program.
constexpr std::optional<Versao> versao_analisada = analisar_versao(versao_texto);
static_assert(versao_analisada.has_value(), "the project version must be MAJOR.MINOR.PATCH");

constexpr Diretiva diretivas[] = {
    {"base-uri", "'self'"},
    // The bridge travels over the web channel, which the policy does not see;
    // 'self' is for the interface's own files read with XMLHttpRequest
    // (lista.json, theme sources, SKILL.md).
    {"connect-src", "'self'"},
    {"default-src", "'self'"},
    {"font-src", "'self' data:"},
    {"form-action", "'none'"},
    {"frame-src", "'none'"},
    {"img-src", "'self' data: blob: hub: hub://localhost https: http:"},
    {"media-src", "'self' data: blob:"},
    {"object-src", "'none'"},
    {"script-src", "'self' blob:"},
    {"style-src", "'self' 'unsafe-inline'"},
};

const tabela::Entrada* procurar(std::string_view chave) {
  const auto lista = tabela::entradas();
  const auto it = std::lower_bound(lista.begin(), lista.end(), chave,
                                   [](const tabela::Entrada& e, std::string_view k) { return e.chave < k; });
  return it != lista.end() && it->chave == chave ? &*it : nullptr;
}

std::string_view extensao(std::string_view chave) {
  const auto barra = chave.rfind('/');
  const auto ponto = chave.rfind('.');
  if (ponto == std::string_view::npos || (barra != std::string_view::npos && ponto < barra)) return {};
  return chave.substr(ponto + 1);
}

bool e_html(std::string_view chave) {
  const auto ext = extensao(chave);
  return texto::iguais_sem_caixa(ext, "html") || texto::iguais_sem_caixa(ext, "htm");
}

// Attribute value text: the policy holds no such characters today, but a
// digest or source added later must not be able to end the attribute.
std::string escapar_atributo(std::string_view s) {
  std::string r;
  for (char c : s) {
    switch (c) {
      case '&': r += "&amp;"; break;
      case '"': r += "&quot;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      default: r += c;
    }
  }
  return r;
}

bool prefixo_sem_caixa(std::string_view s, std::size_t pos, std::string_view p) {
  return pos + p.size() <= s.size() && texto::iguais_sem_caixa(s.substr(pos, p.size()), p);
}

// Where the start tag named `nome` ends (just past its '>'), skipping comments
// and other tags; npos when there is no such tag.
std::size_t fim_da_tag(std::string_view html, std::string_view nome) {
  std::size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    if (html.compare(i, 4, "<!--") == 0) {
      const auto fim = html.find("-->", i + 4);
      if (fim == std::string_view::npos) return std::string_view::npos;
      i = fim + 3;
      continue;
    }
    const std::size_t depois = i + 1 + nome.size();
    if (prefixo_sem_caixa(html, i + 1, nome) && depois < html.size() &&
        (html[depois] == '>' || html[depois] == '/' || std::isspace(static_cast<unsigned char>(html[depois])))) {
      // The tag ends at the first '>' outside a quoted attribute value.
      char aspas = 0;
      for (std::size_t j = depois; j < html.size(); ++j) {
        if (aspas) {
          if (html[j] == aspas) aspas = 0;
        } else if (html[j] == '"' || html[j] == '\'') {
          aspas = html[j];
        } else if (html[j] == '>') {
          return j + 1;
        }
      }
      return std::string_view::npos;
    }
    ++i;
  }
  return std::string_view::npos;
}

}  // namespace

const Pacote& pacote() {
  static constexpr Pacote p{"Lumeride", versao_texto, *versao_analisada, "",
                            "Painel desktop do Lumeride", "lumeride-desktop"};
  return p;
}

const Configuracao& configuracao() {
  static constexpr Configuracao c{"Lumeride", versao_texto, "org.halvex.lumeride"};
  return c;
}

std::span<const Diretiva> csp() { return diretivas; }

std::vector<std::string_view> digestos(std::string_view pagina) {
  const auto scripts = tabela::digestos_scripts();
  std::vector<std::string_view> r(scripts.begin(), scripts.end());
  for (const auto& p : tabela::paginas())
    if (p.chave == pagina) r.insert(r.end(), p.digestos.begin(), p.digestos.end());
  return r;
}

std::string politica(std::string_view pagina) {
  std::string texto;
  for (const auto& d : diretivas) {
    if (!texto.empty()) texto += "; ";
    texto.append(d.nome).append(" ").append(d.fontes);
    if (d.nome == "script-src")
      for (const auto dg : digestos(pagina)) texto.append(" ").append(dg);
  }
  return texto;
}

std::optional<std::string> ativo(std::string_view chave) {
  const auto* e = procurar(chave);
  if (!e) return std::nullopt;
  std::string bytes(e->tamanho, '\0');
  std::size_t n = bytes.size();
  const auto r = BrotliDecoderDecompress(e->tamanho_comprimido, e->comprimido, &n,
                                         reinterpret_cast<uint8_t*>(bytes.data()));
  // The table is part of the program; an entry that does not decode to its
  // recorded size is treated as missing rather than served cut short.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || n != e->tamanho) return std::nullopt;
  return bytes;
}

std::vector<std::string_view> chaves() {
  std::vector<std::string_view> r;
  for (const auto& e : tabela::entradas()) r.push_back(e.chave);
  return r;
}

std::string tipo_conteudo(std::string_view chave) {
  static constexpr std::pair<std::string_view, std::string_view> tipos[] = {
      {"html", "text/html"},       {"htm", "text/html"},        {"css", "text/css"},
      {"js", "text/javascript"},   {"mjs", "text/javascript"},  {"svg", "image/svg+xml"},
      {"json", "application/json"}, {"md", "text/markdown"},    {"png", "image/png"},
  };
  const auto ext = extensao(chave);
  for (const auto& [e, tipo] : tipos)
    if (texto::iguais_sem_caixa(ext, e)) return std::string(tipo);
  return "application/octet-stream";
}

std::string inserir_politica(std::string_view html, std::string_view texto) {
  const std::string meta =
      "<meta http-equiv=\"Content-Security-Policy\" content=\"" + escapar_atributo(texto) + "\">";
  std::size_t pos = fim_da_tag(html, "head");
  if (pos == std::string_view::npos) pos = fim_da_tag(html, "html");
  if (pos == std::string_view::npos) pos = fim_da_tag(html, "!doctype");
  if (pos == std::string_view::npos) pos = 0;
  std::string r(html.substr(0, pos));
  r += meta;
  r.append(html.substr(pos));
  return r;
}

std::optional<std::string> servir(std::string_view chave) {
  auto bytes = ativo(chave);
  if (bytes && e_html(chave)) return inserir_politica(*bytes, politica(chave));
  return bytes;
}

std::span<const unsigned char> icone_png() { return tabela::icone_png(); }

}  // namespace contexto
