/*
 * Carries a named call with JSON arguments to its command's body and the outcome back to the
 * caller. despachar finds the table row and either runs executar at once or posts it to the pool;
 * executar checks the arguments before the body, which is what lets Args read them without
 * testing. The Responder moves along with the call and holds the only way to answer, so whoever
 * holds it last settles the outcome. ler_argumentos is a separate earlier step, turning the raw
 * text into the JSON that despachar takes.
 */
#include "despacho.h"

#include <limits>
#include <memory>

#include "app.h"
#include "campos.h"
#include "dados.h"
#include "texto.h"

namespace lib {

Responder::Responder(Saida saida) : saida_(std::move(saida)) {}

// A moved-from std::function has an unspecified state, so the source is emptied by hand; otherwise
// its destructor could answer the call a second time.
Responder::Responder(Responder&& outro) noexcept : saida_(std::move(outro.saida_)) { outro.saida_ = nullptr; }

Responder::~Responder() {
  if (saida_) saida_(false, json("a tarefa do comando terminou sem resposta"));
}

void Responder::responder(const Resposta& r) {
  if (!saida_) return;
  // The callback leaves the member before it is invoked: a nested call, a later one or the
  // destructor then finds nothing to answer with, even if the callback throws.
  auto saida = std::move(saida_);
  saida_ = nullptr;
  if (r.forma == Resposta::Forma::nenhuma) return;  // the caller is never answered
  saida(r.forma == Resposta::Forma::resolvida, r.valor);
}

namespace {

// Unsigned is tested first because is_number_integer is true for it too, and a value above 2^63-1
// would turn negative as int64. A -1 is refused before the cast, which would make it 2^64-1. A
// float such as 5.0 is refused.
bool inteiro_ate(const json& v, std::uint64_t maximo) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= maximo;
  if (v.is_number_integer()) return v.get<std::int64_t>() >= 0 && static_cast<std::uint64_t>(v.get<std::int64_t>()) <= maximo;
  return false;
}

constexpr std::uint64_t MAX_U64 = std::numeric_limits<std::uint64_t>::max();

// Whether a present value fits the kind (null already handled for optionals).
bool cabe(Tipo t, const json& v) {
  switch (t) {
    case Tipo::texto:
    case Tipo::texto_opcional: return v.is_string();
    case Tipo::json:
    case Tipo::json_opcional: return true;
    case Tipo::flag: return v.is_boolean();
    case Tipo::numero: return v.is_number();
    case Tipo::id_pagina: return inteiro_ate(v, 4'294'967'295ULL);
    case Tipo::porta: return inteiro_ate(v, 65'535);
    case Tipo::contagem_opcional: return inteiro_ate(v, MAX_U64);
  }
  return false;
}

// Plain json is not optional: it may be null, but the argument must be present.
bool opcional(Tipo t) {
  return t == Tipo::texto_opcional || t == Tipo::json_opcional || t == Tipo::contagem_opcional;
}

const char* esperado(Tipo t) {
  switch (t) {
    case Tipo::texto: return "texto";
    case Tipo::json: return "valor JSON";
    case Tipo::flag: return "true ou false";
    case Tipo::numero: return "numero";
    case Tipo::id_pagina: return "inteiro de 0 a 4294967295";
    case Tipo::porta: return "inteiro de 0 a 65535";
    case Tipo::texto_opcional: return "texto ou null";
    case Tipo::json_opcional: return "valor JSON";
    case Tipo::contagem_opcional: return "inteiro de 0 a 18446744073709551615 ou null";
  }
  return "?";
}

using campos::membro;

// The log keeps the full text even when the command's failure form hides it from the caller, as
// `nulo` and `falso` do.
void falhou(const Comando& c, const std::string& texto, Responder& responder) {
  dados::registrar("main", "comando-falhou", {{"comando", std::string(c.nome)}, {"err", texto}});
  responder.responder(resposta_de_falha(c, texto));
}

void executar(App& app, const Comando& c, const json& args, Responder& responder) {
  // For a queued command this check runs on its turn in the pool. A refusal here is a plain
  // rejection whatever the command's failure form: porta_responde with porta 70000 is rejected,
  // not answered false.
  if (auto conferido = conferir_argumentos(c, args); !conferido) {
    responder.responder(Resposta::erro(conferido.erro()));
    return;
  }
  if (!c.corpo) {
    responder.responder(Resposta::erro("comando ainda nao disponivel: " + std::string(c.nome)));
    return;
  }
  // A body that keeps the responder and then throws has already moved it: the
  // dropped responder answers, and only the log record is added here.
  try {
    // Args only refers to `args`, which is sure to live just for the length of this call; a
    // deferred body must copy what it needs for later.
    if (c.corpo.imediato)
      responder.responder(c.corpo.imediato(app, Args(args)));
    else
      c.corpo.adiado(app, Args(args), std::move(responder));
  } catch (const std::exception& e) {
    falhou(c, e.what(), responder);
  } catch (...) {
    falhou(c, "excecao desconhecida", responder);
  }
}

// Follows a parse to name the top-level argument where it broke: the name
// last read at the top, unless the parse broke where a name was due.
class Diagnostico : public nlohmann::json_sax<json> {
 public:
  std::string chave;
  bool num_valor = false;  // the failure lay inside the value of `chave`

  bool null() override { return valor(); }
  bool boolean(bool) override { return valor(); }
  bool number_integer(number_integer_t) override { return valor(); }
  bool number_unsigned(number_unsigned_t) override { return valor(); }
  bool number_float(number_float_t, const string_t&) override { return valor(); }
  bool string(string_t&) override { return valor(); }
  bool binary(binary_t&) override { return valor(); }
  // Only the outermost object waits for a name; names deeper down leave `chave` alone. Returning
  // false stops the parse without a parse_error, so `num_valor` stays false.
  bool start_object(std::size_t) override {
    ++nivel_;
    if (nivel_ == 1) espera_chave_ = true;
    return nivel_ <= dados::PROFUNDIDADE_JSON + 1;
  }
  bool start_array(std::size_t) override { return ++nivel_ <= dados::PROFUNDIDADE_JSON + 1; }
  bool end_object() override { return fechar(); }
  bool end_array() override { return fechar(); }
  bool key(string_t& k) override {
    if (nivel_ == 1) {
      chave = k;
      espera_chave_ = false;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    num_valor = nivel_ >= 1 && !espera_chave_ && !chave.empty();
    return false;
  }

 private:
  int nivel_ = 0;
  bool espera_chave_ = false;
  bool valor() {
    if (nivel_ == 1) espera_chave_ = true;
    return true;
  }
  // A closed container counts as a finished value of the level above. After the outermost one the
  // level is 0, so trailing garbage is not blamed on the last argument.
  bool fechar() {
    --nivel_;
    return valor();
  }
};

}  // namespace

Resultado<json> ler_argumentos(std::string_view comando, std::string_view texto) {
  // The argument object itself is one level more than its values.
  bool fundo = false;
  if (auto v = dados::analisar_json(texto, dados::PROFUNDIDADE_JSON + 1, &fundo)) return std::move(*v);
  const std::string prefixo = "comando " + std::string(comando) + ": ";
  if (fundo)
    return falha(prefixo + "argumentos aninhados em mais de " + std::to_string(dados::PROFUNDIDADE_JSON) +
                              " niveis");
  // Comes before the second parse, since bad bytes inside a string would break that too and be
  // reported as a malformed argument.
  if (!texto::utf8_valido(texto)) return falha(prefixo + "argumentos que nao sao UTF-8");
  Diagnostico d;
  // Runs only on the failure path; the result is ignored because just the state left in `d`
  // matters.
  json::sax_parse(texto.begin(), texto.end(), &d);
  if (d.num_valor)
    return falha(prefixo + "argumento " + d.chave + " invalido (valor mal formado, como um texto com um substituto UTF-16 isolado)");
  return falha(prefixo + "argumentos que nao sao JSON");
}

Resultado<> conferir_argumentos(const Comando& c, const json& args) {
  // Walks the declared arguments only, so extra members in the call pass unnoticed.
  for (const auto& a : c.argumentos) {
    const json* v = membro(args, a.chave);
    if (!v) {
      if (opcional(a.tipo)) continue;
      return falha("comando " + std::string(c.nome) + ": falta o argumento " + std::string(a.chave));
    }
    if (opcional(a.tipo) && v->is_null()) continue;
    // Must precede the NUL test, as get_ref throws on a value that is not a string.
    if (!cabe(a.tipo, *v))
      return falha("comando " + std::string(c.nome) + ": argumento " + std::string(a.chave) + " invalido (esperado " +
             esperado(a.tipo) + ")");
    // Text arguments become paths, process arguments and URLs: a NUL would cut them short.
    if ((a.tipo == Tipo::texto || a.tipo == Tipo::texto_opcional) &&
        v->get_ref<const std::string&>().find('\0') != std::string::npos)
      return falha("comando " + std::string(c.nome) + ": argumento " + std::string(a.chave) +
             " invalido (contem o caractere NUL)");
  }
  return {};
}

std::string texto_nao_encontrado(std::string_view nome) { return "comando " + std::string(nome) + " nao encontrado"; }

Resposta resposta_de_falha(const Comando& c, const std::string& texto) {
  switch (c.se_falhar) {
    case SeFalhar::rejeitar: return Resposta::erro("comando " + std::string(c.nome) + ": " + texto);
    case SeFalhar::nulo: return Resposta::ok(nullptr);
    case SeFalhar::falso: return Resposta::ok(false);
    case SeFalhar::lista_vazia: return Resposta::ok(json::array());
    case SeFalhar::http: return Resposta::ok({{"code", 0}, {"data", nullptr}, {"err", texto}});
    case SeFalhar::http_sem_err: return Resposta::ok({{"code", 0}, {"data", nullptr}});
    case SeFalhar::ok_falso: return Resposta::ok({{"ok", false}});
    case SeFalhar::ok_falso_msg: return Resposta::ok({{"ok", false}, {"msg", texto}});
    case SeFalhar::ok_falso_err: return Resposta::ok({{"ok", false}, {"err", texto::primeiros_codepoints(texto, 160)}});
    case SeFalhar::falha_interna: return Resposta::ok({{"ok", false}, {"msg", "falha interna"}});
    case SeFalhar::desligado: return Resposta::ok({{"ativo", false}, {"id", nullptr}, {"remoto", false}});
  }
  return Resposta::erro(texto);
}

// The result tells only whether the name exists: refused arguments or a full pool still give true.
bool despachar(App& app, std::string_view nome, json args, Responder responder) {
  const Comando* c = achar_comando(nome);
  if (!c) {
    responder.responder(Resposta::erro(texto_nao_encontrado(nome)));
    return false;
  }
  if (c->modo == Modo::sincrono) {
    executar(app, *c, args, responder);
    return true;
  }
  // Responder cannot be copied, so sharing the pair keeps the lambda copyable and leaves a handle
  // here for answering if the pool refuses.
  auto chamada = std::make_shared<std::pair<json, Responder>>(std::move(args), std::move(responder));
  auto corpo = [&app, c, chamada] { executar(app, *c, chamada->first, chamada->second); };
  // Once the work is accepted another thread may be using the pair, so it is touched here only on
  // refusal.
  if (!(c->modo == Modo::tarefa ? app.em_tarefa(std::move(corpo)) : app.em_ordem(std::move(corpo))))
    chamada->second.responder(Resposta::erro("comando " + std::string(c->nome) +
                                             ": " + SEM_LINHA));
  return true;
}

// --- argument access (kinds already checked) ---

std::string Args::texto(std::string_view k) const { return membro(objeto_, k)->get<std::string>(); }
// Like the other non-optional getters, dereferences without a test: the key must be a required one
// in the command's row. The reference points into the call's arguments.
const json& Args::valor(std::string_view k) const { return *membro(objeto_, k); }
bool Args::flag(std::string_view k) const { return membro(objeto_, k)->get<bool>(); }
double Args::numero(std::string_view k) const { return membro(objeto_, k)->get<double>(); }
std::uint32_t Args::id_pagina(std::string_view k) const { return membro(objeto_, k)->get<std::uint32_t>(); }
// The earlier range check matters, as get would narrow silently: 65536 would become 0.
std::uint16_t Args::porta(std::string_view k) const { return membro(objeto_, k)->get<std::uint16_t>(); }

std::optional<std::string> Args::texto_opcional(std::string_view k) const {
  const json* v = membro(objeto_, k);
  if (!v || v->is_null()) return std::nullopt;
  return v->get<std::string>();
}

// A body cannot tell null from absent here, and gets a copy, unlike valor.
std::optional<json> Args::json_opcional(std::string_view k) const {
  const json* v = membro(objeto_, k);
  if (!v || v->is_null()) return std::nullopt;
  return *v;
}

std::optional<std::uint64_t> Args::contagem_opcional(std::string_view k) const {
  const json* v = membro(objeto_, k);
  if (!v || v->is_null()) return std::nullopt;
  return v->get<std::uint64_t>();
}

}  // namespace lib
