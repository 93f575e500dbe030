// The launcher's own files: launcher.json (tiles, theme, hidden items) and the
// installed launcher themes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

#include "campos.h"
#include "dados.h"
#include "texto.h"

namespace dados {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t MAIS_BLOCOS = 300;
constexpr std::size_t MAIS_OCULTOS = 300;
constexpr std::size_t MAIOR_OCULTO = 200;

// A tile's text fields: how many code points each keeps, and whether the key is
// written even when the tile did not send it as text ("" then).
struct CampoTexto {
  const char* nome;
  std::size_t maximo;
  bool sempre;
};
constexpr CampoTexto TEXTOS[] = {
    {"icon", 512, true}, {"label", 60, true}, {"sessionId", 100, false}, {"url", 2048, false}};

// A tile's place and size: the range kept, and the value when none is given.
struct CampoInteiro {
  const char* nome;
  std::int64_t minimo, maximo, padrao;
};
constexpr CampoInteiro INTEIROS[] = {
    {"col", 0, 100, 0}, {"row", 0, 100, 0}, {"w", 1, 4, 1}, {"h", 1, 4, 1}};

bool hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "#" and 3 to 8 hex digits, kept as sent: the hub's copy of the mosaic
// carries the same text, so the two stay equal for the same tile.
json cor(const json* v) {
  if (!v || !v->is_string()) return nullptr;
  const auto& s = v->get_ref<const std::string&>();
  if (s.size() < 4 || s.size() > 9 || s[0] != '#' || !std::all_of(s.begin() + 1, s.end(), hex)) return nullptr;
  return s;
}

// A whole number: a JSON number whose value is whole (2, 2.0 and 2e0 alike:
// the hub's mosaic passes through the interface's JSON, which keeps only the
// value), or text of an optional sign and decimal digits within 64 bits;
// anything else (2.5, "2.0", blanks) is none. Numbers past 64 bits saturate.
std::optional<std::int64_t> inteiro(const json* v) {
  using limite = std::numeric_limits<std::int64_t>;
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    return static_cast<std::int64_t>(std::min<std::uint64_t>(u, limite::max()));
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  if (v->is_number_float()) {
    const double d = v->get<double>();
    if (!std::isfinite(d) || d != std::trunc(d)) return std::nullopt;
    // 2^63 is exact as a double; -2^63 is the lowest int64 itself.
    if (d >= 9223372036854775808.0) return limite::max();
    if (d <= -9223372036854775808.0) return limite::min();
    return static_cast<std::int64_t>(d);
  }
  if (!v->is_string()) return std::nullopt;
  std::string_view s = v->get_ref<const std::string&>();
  const bool negativo = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // Accumulated towards the negative end, which holds one more than the positive.
  std::int64_t n = 0;
  for (char c : s) {
    const int d = c - '0';
    if (n < (std::numeric_limits<std::int64_t>::min() + d) / 10) return std::nullopt;
    n = n * 10 - d;
  }
  if (negativo) return n;
  if (n == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
  return -n;
}

// A list of ids as text, each cut, without repeats, at most MAIS_OCULTOS long.
json ocultos(const json* v) {
  json lista = json::array();
  if (!v || !v->is_array()) return lista;
  std::set<std::string> vistos;
  for (const auto& item : *v) {
    if (lista.size() == MAIS_OCULTOS) break;
    std::string s = item.is_string() ? texto::primeiros_codepoints(item.get_ref<const std::string&>(), MAIOR_OCULTO)
                                     : std::string();
    if (vistos.insert(s).second) lista.push_back(std::move(s));
  }
  return lista;
}

// The file name of a path as text, bytes that are not UTF-8 replaced.
std::string nome_em_texto(const fs::path& p) { return texto::utf8_com_substituto(p.filename().native()); }

bool nome_de_arquivo_de_tema(std::string_view nome) {
  return nome.size() > 3 && nome.ends_with(".js") && nome_de_tema_valido(nome.substr(0, nome.size() - 3));
}

}  // namespace

bool nome_de_tema_valido(std::string_view nome) {
  const auto alnum = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  return !nome.empty() && alnum(nome[0]) &&
         std::all_of(nome.begin() + 1, nome.end(), [&](char c) { return alnum(c) || c == '-'; });
}

std::optional<json> sanear_bloco(const json& bloco) {
  using campos::membro;
  const json* app = membro(bloco, "app");
  if (!app || !app->is_string() || app->get_ref<const std::string&>().empty()) return std::nullopt;
  json b = json::object();
  b["app"] = texto::primeiros_codepoints(app->get_ref<const std::string&>(), 80);
  for (const auto& t : TEXTOS) {
    const json* v = membro(bloco, t.nome);
    if (v && v->is_string())
      b[t.nome] = texto::primeiros_codepoints(v->get_ref<const std::string&>(), t.maximo);
    else if (t.sempre)
      b[t.nome] = "";
  }
  for (const auto& c : INTEIROS)
    b[c.nome] = std::clamp(inteiro(membro(bloco, c.nome)).value_or(c.padrao), c.minimo, c.maximo);
  b["color"] = cor(membro(bloco, "color"));
  if (const json* s = membro(bloco, "splash"); s && !s->is_null()) b["splash"] = s->is_boolean() && s->get<bool>();
  // A tile taken from the hub's shared mosaic: its label, icon and address are
  // another device's. Kept only as true; anything else is a tile of this panel.
  if (const json* c = membro(bloco, "compartilhado"); c && c->is_boolean() && c->get<bool>()) b["compartilhado"] = true;
  return b;
}

json sanear_blocos(const json& lista) {
  json blocos = json::array();
  // Only the first entries are looked at, whether or not some are dropped.
  for (std::size_t i = 0; i < lista.size() && i < MAIS_BLOCOS; ++i)
    if (auto b = sanear_bloco(lista[i])) blocos.push_back(std::move(*b));
  return blocos;
}

lib::Resultado<json> sanear_preferencias(const json& prefs) {
  const json* tiles = campos::membro(prefs, "tiles");
  if (!tiles || !tiles->is_array()) return lib::falha("tiles");
  const json* tema = campos::membro(prefs, "theme");
  const bool tema_ok = tema && tema->is_string() && nome_de_tema_valido(tema->get_ref<const std::string&>());
  return json{{"version", 1},
              {"theme", tema_ok ? *tema : json("metro")},
              {"tiles", sanear_blocos(*tiles)},
              {"hiddenSessions", ocultos(campos::membro(prefs, "hiddenSessions"))},
              {"hiddenApps", ocultos(campos::membro(prefs, "hiddenApps"))}};
}

fs::path pasta_de_temas() { return pasta() / "launcher-themes"; }

lib::Resultado<std::string> nome_de_tema_do_arquivo(const fs::path& arquivo) {
  std::string nome = nome_em_texto(arquivo);
  if (!nome_de_arquivo_de_tema(nome)) return lib::falha("nome de tema invalido");
  return nome;
}

lib::Resultado<std::string> instalar_tema(const fs::path& arquivo) {
  auto nome = nome_de_tema_do_arquivo(arquivo);
  if (!nome) return nome;
  const fs::path pasta_temas = pasta_de_temas();
  std::error_code ec;
  fs::create_directories(pasta_temas, ec);
  if (ec) return lib::falha(ec.message());
  // Read whole first (only a plain file, of a bounded size), then written in
  // one step: a failure half way never leaves a cut theme that would run.
  const auto bytes = ler_bytes(arquivo, MAIOR_TEMA);
  if (!bytes) return lib::falha("nao foi possivel ler o tema (arquivo comum de ate 8 MiB)");
  if (auto gravado = gravar_atomico(pasta_temas / *nome, *bytes); !gravado) return lib::falha(gravado.erro());
  return nome;
}

std::optional<json> ler_tema(const fs::directory_entry& entrada) {
  const std::string nome = nome_em_texto(entrada.path());
  if (!nome_de_arquivo_de_tema(nome)) return std::nullopt;
  const auto bytes = ler_bytes(entrada.path(), MAIOR_TEMA);
  if (!bytes || !texto::utf8_valido(*bytes)) return std::nullopt;
  return json{{"file", nome}, {"source", *bytes}};
}

json listar_temas() {
  json temas = json::array();
  std::error_code ec;
  fs::directory_iterator it(pasta_de_temas(), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec))
    if (auto t = ler_tema(*it)) temas.push_back(std::move(*t));
  std::sort(temas.begin(), temas.end(), [](const json& a, const json& b) {
    return a["file"].get_ref<const std::string&>() < b["file"].get_ref<const std::string&>();
  });
  return temas;
}

}  // namespace dados
