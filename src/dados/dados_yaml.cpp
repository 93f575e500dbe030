// apps.yml to the settings' JSON value. libyaml is read event by event: the
// conversion depends on what its document model hides (plain or quoted
// scalars, tags as written, anchors and aliases).

#include "dados.h"

#include <yaml.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <map>
#include <memory>
#include <vector>

namespace dados {
namespace {

// Nesting of mappings and sequences, the top one counting as the first.
constexpr std::size_t PROFUNDIDADE_MAXIMA = PROFUNDIDADE_JSON;
// Alias expansions allowed per event of the document. An alias inside an
// anchored node is expanded again with every copy of that node.
constexpr std::uint64_t EXPANSOES_POR_EVENTO = 100;

constexpr std::string_view PREFIXO_CORE = "tag:yaml.org,2002:";

// ---------------------------------------------------------------- scalars

enum class Tag {
  nenhuma,
  nao_especifica,  // "!": not resolved, like a quoted scalar
  str,
  null,
  booleano,
  inteiro,
  flutuante,
  outra_core,  // !!binary, !!timestamp, !!map...: the text is kept
  proibida,    // local ("!name") or any other global tag
};

Tag classificar(const yaml_char_t* bruta) {
  if (!bruta) return Tag::nenhuma;
  const std::string_view t(reinterpret_cast<const char*>(bruta));
  if (t == "!") return Tag::nao_especifica;
  if (!t.starts_with(PREFIXO_CORE)) return Tag::proibida;
  const std::string_view nome = t.substr(PREFIXO_CORE.size());
  if (nome == "str") return Tag::str;
  if (nome == "null") return Tag::null;
  if (nome == "bool") return Tag::booleano;
  if (nome == "int") return Tag::inteiro;
  if (nome == "float") return Tag::flutuante;
  return Tag::outra_core;
}

bool palavra_nula(std::string_view t) {
  return t == "~" || t == "null" || t == "Null" || t == "NULL";
}

std::optional<bool> palavra_booleana(std::string_view t) {
  if (t == "true" || t == "True" || t == "TRUE") return true;
  if (t == "false" || t == "False" || t == "FALSE") return false;
  return std::nullopt;
}

bool infinito_ou_nan(std::string_view t) {
  static constexpr std::array<std::string_view, 12> formas = {
      ".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF",
      "-.inf", "-.Inf", "-.INF", ".nan", ".NaN", ".NAN"};
  return std::find(formas.begin(), formas.end(), t) != formas.end();
}

using u128 = unsigned __int128;

struct Inteiro {
  bool negativo = false;
  unsigned base = 10;
  u128 magnitude = 0;
  bool excede = false;  // more digits than 128 bits hold
  std::string_view digitos;
};

int valor_digito(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An optional sign, then decimal digits or 0x/0o/0b and digits of that base.
// A decimal "0" followed by more digits (007) is not an integer.
std::optional<Inteiro> ler_inteiro(std::string_view s) {
  Inteiro r;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    r.negativo = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o' || s[1] == 'b')) {
    r.base = s[1] == 'x' ? 16 : s[1] == 'o' ? 8 : 2;
    s.remove_prefix(2);
  } else if (s.size() > 1 && s[0] == '0') {
    return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  constexpr u128 maximo = ~u128{0};
  for (const char c : s) {
    const int d = valor_digito(c);
    if (d < 0 || static_cast<unsigned>(d) >= r.base) return std::nullopt;
    if (r.excede) continue;
    if (r.magnitude > (maximo - static_cast<unsigned>(d)) / r.base) r.excede = true;
    else r.magnitude = r.magnitude * r.base + static_cast<unsigned>(d);
  }
  r.digitos = s;
  return r;
}

// 0..2^64-1 unsigned, -2^63..-1 signed; none for other magnitudes.
std::optional<json> inteiro_json(const Inteiro& n) {
  if (n.excede) return std::nullopt;
  if (!n.negativo || n.magnitude == 0) {
    if (n.magnitude > std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    return json(static_cast<std::uint64_t>(n.magnitude));
  }
  if (n.magnitude > u128{1} << 63) return std::nullopt;
  return json(-static_cast<std::int64_t>(n.magnitude - 1) - 1);
}

double inteiro_double(const Inteiro& n) {
  double v = 0;
  if (!n.excede) {
    v = static_cast<double>(n.magnitude);
  } else {
    for (const char c : n.digitos) v = v * n.base + valor_digito(c);
  }
  return n.negativo ? -v : v;
}

// "0" followed only by digits, signed or not: 007, -01.
bool zeros_a_esquerda(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  return s.size() > 1 && s[0] == '0' &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// [-+]? ( \.[0-9]+ | [0-9]+ (\.[0-9]*)? ) ([eE][-+]?[0-9]+)?
bool forma_decimal(std::string_view s) {
  std::size_t i = 0;
  const auto digitos = [&] {
    const std::size_t inicio = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - inicio;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t algarismos = digitos();
  if (i < s.size() && s[i] == '.') {
    ++i;
    algarismos += digitos();
  }
  if (algarismos == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digitos() == 0) return false;
  }
  return i == s.size();
}

// The value of a decimal form in the C locale (the program may run under a
// locale whose decimal mark is not "."); none when it is not finite.
std::optional<double> valor_decimal(std::string_view s) {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
  if (c == locale_t{}) return std::nullopt;
  const std::string copia(s);
  char* fim = nullptr;
  const double v = strtod_l(copia.c_str(), &fim, c);
  if (fim != copia.c_str() + copia.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<json> resolver_simples(const std::string& t) {
  if (t.empty() || palavra_nula(t)) return json(nullptr);
  if (const auto b = palavra_booleana(t)) return json(*b);
  if (infinito_ou_nan(t)) return json(nullptr);
  if (const auto n = ler_inteiro(t)) {
    if (!n->excede) return inteiro_json(*n);
    if (n->base != 10) return json(t);
    // A decimal string too long for 128 bits reads as a float below.
  }
  if (zeros_a_esquerda(t)) return json(t);
  if (forma_decimal(t)) {
    if (const auto d = valor_decimal(t)) return json(*d);
  }
  return json(t);
}

std::optional<json> resolver_flutuante(const std::string& t) {
  if (infinito_ou_nan(t)) return json(nullptr);
  if (const auto n = ler_inteiro(t); n && n->base != 10) return json(inteiro_double(*n));
  if (forma_decimal(t)) {
    if (const auto d = valor_decimal(t)) return json(*d);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- nodes

// A node of the document. Aliases share the anchored node, so a document that
// would expand hugely stays small until its expansions have been counted.
struct No {
  enum class Tipo { escalar, mapa, lista };
  Tipo tipo = Tipo::escalar;
  Tag tag = Tag::nenhuma;
  bool simples = false;  // plain scalar
  std::string texto;
  std::vector<std::pair<std::string, std::shared_ptr<const No>>> filhos;  // key unused in lists
  std::uint64_t expansoes = 0;  // alias expansions made by the fully expanded node
  std::size_t altura = 0;     // collection levels, expanded
};
using NoPtr = std::shared_ptr<const No>;

std::uint64_t somar(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

std::optional<json> valor_escalar(const No& n) {
  const std::string& t = n.texto;
  switch (n.tag) {
    case Tag::nenhuma:
      return n.simples ? resolver_simples(t) : json(t);
    case Tag::nao_especifica:
    case Tag::str:
    case Tag::outra_core:
      return json(t);
    case Tag::null:
      if (palavra_nula(t)) return json(nullptr);
      return std::nullopt;
    case Tag::booleano:
      if (const auto b = palavra_booleana(t)) return json(*b);
      return std::nullopt;
    case Tag::inteiro:
      if (const auto i = ler_inteiro(t)) return inteiro_json(*i);
      return std::nullopt;
    case Tag::flutuante:
      return resolver_flutuante(t);
    case Tag::proibida:
      break;
  }
  return std::nullopt;
}

// Depth is bounded by PROFUNDIDADE_MAXIMA (aliases included), so recursion is safe.
std::optional<json> converter(const No& n) {
  if (n.tipo == No::Tipo::escalar) return valor_escalar(n);
  json r = n.tipo == No::Tipo::mapa ? json::object() : json::array();
  for (const auto& [chave, filho] : n.filhos) {
    auto v = converter(*filho);
    if (!v) return std::nullopt;
    if (n.tipo == No::Tipo::mapa) r[chave] = std::move(*v);  // a repeated key keeps its last value
    else r.push_back(std::move(*v));
  }
  return r;
}

std::string_view ancora_de(const yaml_char_t* a) {
  return a ? std::string_view(reinterpret_cast<const char*>(a)) : std::string_view{};
}

// Builds the node tree of one document from its node events.
class Montador {
 public:
  // False when the event breaks a rule of the conversion.
  bool evento(const yaml_event_t& e) {
    ++eventos_;
    switch (e.type) {
      case YAML_SCALAR_EVENT:
        return escalar(e);
      case YAML_ALIAS_EVENT:
        return alias(ancora_de(e.data.alias.anchor));
      case YAML_MAPPING_START_EVENT:
        return abrir(No::Tipo::mapa, classificar(e.data.mapping_start.tag),
                     ancora_de(e.data.mapping_start.anchor));
      case YAML_SEQUENCE_START_EVENT:
        return abrir(No::Tipo::lista, classificar(e.data.sequence_start.tag),
                     ancora_de(e.data.sequence_start.anchor));
      case YAML_MAPPING_END_EVENT:
      case YAML_SEQUENCE_END_EVENT:
        return fechar();
      default:
        return true;
    }
  }

  std::optional<json> resultado() const {
    if (!raiz_) return std::nullopt;
    const std::uint64_t limite = eventos_ > std::numeric_limits<std::uint64_t>::max() / EXPANSOES_POR_EVENTO
                                     ? std::numeric_limits<std::uint64_t>::max()
                                     : eventos_ * EXPANSOES_POR_EVENTO;
    if (raiz_->expansoes > limite) return std::nullopt;
    return converter(*raiz_);
  }

 private:
  struct Aberto {
    std::shared_ptr<No> no;
    std::optional<std::string> chave;  // the key whose value comes next (mappings)
    std::string ancora;
  };

  bool espera_chave() const {
    return !pilha_.empty() && pilha_.back().no->tipo == No::Tipo::mapa && !pilha_.back().chave;
  }

  void guardar_chave(std::string chave) { pilha_.back().chave = std::move(chave); }

  bool colocar(NoPtr filho) {
    if (pilha_.empty()) {
      raiz_ = std::move(filho);
      return true;
    }
    if (pilha_.size() + filho->altura > PROFUNDIDADE_MAXIMA) return false;
    auto& topo = pilha_.back();
    No& pai = *topo.no;
    pai.expansoes = somar(pai.expansoes, filho->expansoes);
    pai.altura = std::max(pai.altura, filho->altura + 1);
    pai.filhos.emplace_back(topo.chave.value_or(std::string{}), std::move(filho));
    topo.chave.reset();
    return true;
  }

  bool escalar(const yaml_event_t& e) {
    const auto& s = e.data.scalar;
    auto no = std::make_shared<No>();
    no->tag = classificar(s.tag);
    if (no->tag == Tag::proibida) return false;
    no->simples = s.style == YAML_PLAIN_SCALAR_STYLE;
    no->texto.assign(reinterpret_cast<const char*>(s.value), s.length);
    if (const auto a = ancora_de(s.anchor); !a.empty()) ancoras_[std::string(a)] = no;
    if (espera_chave()) {
      guardar_chave(no->texto);  // keys are text as written, never resolved
      return true;
    }
    return colocar(std::move(no));
  }

  bool alias(std::string_view nome) {
    const auto it = ancoras_.find(nome);
    if (it == ancoras_.end() || !it->second) return false;  // unknown, or inside its own node
    const NoPtr& alvo = it->second;
    if (pilha_.empty()) return false;  // an anchor is always defined inside the root
    // This expansion; placing the copy adds the ones inside it (a scalar key has none).
    pilha_.back().no->expansoes = somar(pilha_.back().no->expansoes, 1);
    if (espera_chave()) {
      if (alvo->tipo != No::Tipo::escalar) return false;
      guardar_chave(alvo->texto);
      return true;
    }
    return colocar(alvo);
  }

  bool abrir(No::Tipo tipo, Tag tag, std::string_view ancora) {
    switch (tag) {
      case Tag::nenhuma:
      case Tag::nao_especifica:
      case Tag::outra_core:
        break;
      default:  // local tags, and scalar types on a collection
        return false;
    }
    if (espera_chave()) return false;
    if (pilha_.size() + 1 > PROFUNDIDADE_MAXIMA) return false;
    auto no = std::make_shared<No>();
    no->tipo = tipo;
    no->altura = 1;
    if (!ancora.empty()) ancoras_[std::string(ancora)] = nullptr;
    pilha_.push_back({std::move(no), std::nullopt, std::string(ancora)});
    return true;
  }

  bool fechar() {
    if (pilha_.empty()) return false;
    Aberto aberto = std::move(pilha_.back());
    pilha_.pop_back();
    if (!aberto.ancora.empty()) ancoras_[aberto.ancora] = aberto.no;
    return colocar(std::move(aberto.no));
  }

  std::vector<Aberto> pilha_;
  std::map<std::string, NoPtr, std::less<>> ancoras_;  // null while the anchored node is open
  NoPtr raiz_;
  std::uint64_t eventos_ = 0;
};

struct Analisador {
  yaml_parser_t p{};
  bool pronto = yaml_parser_initialize(&p) != 0;
  Analisador() = default;
  Analisador(const Analisador&) = delete;
  Analisador& operator=(const Analisador&) = delete;
  ~Analisador() {
    if (pronto) yaml_parser_delete(&p);
  }
};

struct Evento {
  yaml_event_t e{};
  Evento() = default;
  Evento(const Evento&) = delete;
  Evento& operator=(const Evento&) = delete;
  ~Evento() { yaml_event_delete(&e); }
};

}  // namespace

std::optional<json> yaml_para_json(std::string_view texto) {
  Analisador a;
  if (!a.pronto) return std::nullopt;
  yaml_parser_set_input_string(&a.p, reinterpret_cast<const unsigned char*>(texto.data()), texto.size());
  yaml_parser_set_encoding(&a.p, YAML_UTF8_ENCODING);

  Montador montador;
  int documentos = 0;
  for (;;) {
    Evento ev;
    if (!yaml_parser_parse(&a.p, &ev.e)) return std::nullopt;
    switch (ev.e.type) {
      case YAML_STREAM_END_EVENT:
        if (documentos != 1) return std::nullopt;
        return montador.resultado();
      case YAML_DOCUMENT_START_EVENT:
        if (++documentos > 1) return std::nullopt;
        break;
      case YAML_STREAM_START_EVENT:
      case YAML_DOCUMENT_END_EVENT:
      case YAML_NO_EVENT:
        break;
      default:
        if (!montador.evento(ev.e)) return std::nullopt;
    }
  }
}

}  // namespace dados
