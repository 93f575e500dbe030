/*
 * Runs a command by name with JSON arguments and sees that its caller gets at most one answer.
 * despachar finds the command and calls executar, either in place or inside an app task; executar
 * checks the arguments against the command's declaration before its body reads them through Args.
 * The Responder travels with the call and carries the answer out, including when the work ends
 * without giving one.
 */
#include "despacho.h"

#include <limits>
#include <memory>

#include "app.h"
#include "campos.h"
#include "fatal.h"

namespace lib {

Responder::Responder(Saida saida) : saida_(std::move(saida)) {}

// A moved-from callable may still test as set. Without the explicit reset, the destructor of the
// emptied object could send a false failure to a caller whose answer is still to come.
Responder::Responder(Responder&& outro) noexcept : saida_(std::move(outro.saida_)) { outro.saida_ = nullptr; }

Responder::~Responder() {
  // Reached with saida_ set only when nobody called responder, for example when an exception
  // unwinds the call. The caller then gets a failure instead of waiting forever.
  if (saida_) saida_(false, json("a tarefa do comando terminou sem resposta"));
}

void Responder::responder(const Resposta& r) {
  if (!saida_) return;
  // The callable is taken out before it is used, so a second call, even one made from inside
  // saida, finds nothing to do. Forma::nenhuma also uses it up, which keeps the destructor silent.
  auto saida = std::move(saida_);
  saida_ = nullptr;
  if (r.forma == Resposta::Forma::nenhuma) return;  // the caller is never answered
  saida(r.forma == Resposta::Forma::resolvida, r.valor);
}

namespace {

bool inteiro_ate(const json& v, std::uint64_t maximo) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= maximo;
  // Covers values stored as signed. The sign is tested before the cast, as -1 would otherwise turn
  // into 18446744073709551615. Floats match neither branch, so 3.0 is refused even though it is
  // whole.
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

void executar(App& app, const Comando& c, const json& args, Responder& responder) {
  // Must come before the body: the Args getters for required kinds dereference the member without
  // testing that it exists.
  if (auto erro = conferir_argumentos(c, args)) {
    responder.responder(Resposta::erro(*erro));
    return;
  }
  // A command may be declared without a body. Its arguments are still checked first, so a wrong
  // argument is reported ahead of this error.
  if (!c.corpo) {
    responder.responder(Resposta::erro("comando ainda nao disponivel: " + std::string(c.nome)));
    return;
  }
  responder.responder(c.corpo(app, Args(args)));
}

}  // namespace

std::optional<std::string> conferir_argumentos(const Comando& c, const json& args) {
  for (const auto& a : c.argumentos) {
    const json* v = membro(args, a.chave);
    if (!v) {
      if (opcional(a.tipo)) continue;
      return "comando " + std::string(c.nome) + ": falta o argumento " + std::string(a.chave);
    }
    // For optional kinds null counts as absent. A required json argument may be null, because cabe
    // accepts any value for it.
    if (opcional(a.tipo) && v->is_null()) continue;
    if (!cabe(a.tipo, *v))
      return "comando " + std::string(c.nome) + ": argumento " + std::string(a.chave) + " invalido (esperado " +
             esperado(a.tipo) + ")";
  }
  return std::nullopt;
}

std::string texto_nao_encontrado(std::string_view nome) { return "comando " + std::string(nome) + " nao encontrado"; }

// The result says whether the name exists, not whether the command worked: bad arguments still
// return true, with the error going through the responder.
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
  // Responder can be moved but not copied; the shared pointer lets the lambda be copied all the
  // same. The Responder is destroyed with the last copy, so a task discarded before running also
  // answers. app is captured by reference and must outlive the task.
  auto chamada = std::make_shared<std::pair<json, Responder>>(std::move(args), std::move(responder));
  app.em_tarefa([&app, c, chamada] {
    try {
      executar(app, *c, chamada->first, chamada->second);
    } catch (const ErroFatal& e) {
      // The task stops; its caller still gets one answer.
      chamada->second.responder(Resposta::erro(e.what()));
    }
  });
  return true;
}

// --- argument access (kinds already checked) ---

std::string Args::texto(std::string_view k) const { return membro(objeto_, k)->get<std::string>(); }
// Refers to the value inside the argument object, so the reference must not outlive it.
const json& Args::valor(std::string_view k) const { return *membro(objeto_, k); }
bool Args::flag(std::string_view k) const { return membro(objeto_, k)->get<bool>(); }
double Args::numero(std::string_view k) const { return membro(objeto_, k)->get<double>(); }
// get does not check the range; cabe has already limited the value to 4294967295, so nothing is
// cut off here. The same holds for porta and 65535.
std::uint32_t Args::id_pagina(std::string_view k) const { return membro(objeto_, k)->get<std::uint32_t>(); }
std::uint16_t Args::porta(std::string_view k) const { return membro(objeto_, k)->get<std::uint16_t>(); }

std::optional<std::string> Args::texto_opcional(std::string_view k) const {
  const json* v = membro(objeto_, k);
  if (!v || v->is_null()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<json> Args::json_opcional(std::string_view k) const {
  const json* v = membro(objeto_, k);
  // Absent and null give the same result, so a body cannot tell them apart.
  if (!v || v->is_null()) return std::nullopt;
  return *v;
}

std::optional<std::uint64_t> Args::contagem_opcional(std::string_view k) const {
  const json* v = membro(objeto_, k);
  if (!v || v->is_null()) return std::nullopt;
  return v->get<std::uint64_t>();
}

}  // namespace lib
