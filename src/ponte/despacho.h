#pragma once
// The command dispatcher: one table of the interface's commands, each with its
// argument kinds and how it runs. The same table feeds the permission set and
// the bridge tests. Errors are values: nothing thrown crosses a command.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "resultado.h"

namespace lib {

using json = nlohmann::json;
class App;

enum class Tipo {
  texto,             // a JSON string
  json,              // any JSON value, null included
  flag,              // true or false
  numero,            // any JSON number, held as a double
  id_pagina,         // integer 0 .. 4294967295
  porta,             // integer 0 .. 65535
  texto_opcional,    // string; null or absent give nothing
  json_opcional,     // any value; null or absent give nothing
  contagem_opcional  // integer 0 .. 2^64-1; null or absent give nothing
};

struct Argumento {
  std::string_view chave;
  Tipo tipo;
};

// What a call is told when the pool cannot take its work.
inline constexpr const char* SEM_LINHA = "o sistema nao deu uma linha de execucao para a tarefa";

// An answer: resolve with a value, reject with an error value, or none at all
// (the program is restarting).
struct Resposta {
  enum class Forma { resolvida, rejeitada, nenhuma };
  Forma forma = Forma::resolvida;
  json valor;

  static Resposta ok(json v = nullptr) { return {Forma::resolvida, std::move(v)}; }
  static Resposta erro(std::string texto) { return {Forma::rejeitada, json(std::move(texto))}; }
  static Resposta nenhuma() { return {Forma::nenhuma, nullptr}; }
  // A step's outcome: resolved with `valor` when it succeeded, else rejected with its error.
  static Resposta de(const Resultado<>& r, json valor = nullptr) { return r ? ok(std::move(valor)) : erro(r.erro()); }
};

// Answers a call exactly once. A responder dropped without an answer (a task
// that died) rejects its caller, so no promise stays pending by accident.
class Responder {
 public:
  using Saida = std::function<void(bool resolvida, const json& valor)>;
  explicit Responder(Saida saida);
  ~Responder();
  Responder(Responder&&) noexcept;
  Responder& operator=(Responder&&) = delete;
  Responder(const Responder&) = delete;

  void responder(const Resposta& r);
  bool respondido() const { return !saida_; }

 private:
  Saida saida_;
};

// The arguments of one call, already checked against their kinds.
class Args {
 public:
  explicit Args(const json& objeto) : objeto_(objeto) {}
  std::string texto(std::string_view chave) const;
  const json& valor(std::string_view chave) const;
  bool flag(std::string_view chave) const;
  double numero(std::string_view chave) const;
  std::uint32_t id_pagina(std::string_view chave) const;
  std::uint16_t porta(std::string_view chave) const;
  std::optional<std::string> texto_opcional(std::string_view chave) const;
  std::optional<json> json_opcional(std::string_view chave) const;
  std::optional<std::uint64_t> contagem_opcional(std::string_view chave) const;

 private:
  const json& objeto_;
};

// Where a command runs: `sincrono` on the thread that delivers the call (the
// main thread, which also runs the engine: page commands belong there), `tarefa`
// on the task pool (network and child processes), `em_ordem` on the pool one
// call after another in the order of arrival (writes whose order matters: the
// newest layout must be the one left on disk).
enum class Modo { sincrono, tarefa, em_ordem };

// A body either gives its answer when it returns, or keeps the responder and
// answers later (a page command answered from the engine's callback).
using CorpoImediato = Resposta (*)(App& app, const Args& args);
using CorpoAdiado = void (*)(App& app, const Args& args, Responder responder);

struct Corpo {
  CorpoImediato imediato = nullptr;
  CorpoAdiado adiado = nullptr;
  constexpr Corpo() = default;
  constexpr Corpo(std::nullptr_t) {}
  constexpr Corpo(CorpoImediato f) : imediato(f) {}
  constexpr Corpo(CorpoAdiado f) : adiado(f) {}
  constexpr explicit operator bool() const { return imediato || adiado; }
};

// What a call answers when its body fails unexpectedly (it throws): the
// command's own failure form, as its callers read it.
enum class SeFalhar {
  rejeitar,      // rejected with the error text
  nulo,          // null
  falso,         // false
  lista_vazia,   // []
  http,          // {code: 0, data: null, err}
  http_sem_err,  // {code: 0, data: null}
  ok_falso,      // {ok: false}
  ok_falso_msg,  // {ok: false, msg}
  ok_falso_err,  // {ok: false, err}
  falha_interna,  // {ok: false, msg: "falha interna"}
  desligado       // {ativo: false, id: null, remoto: false}
};

struct Comando {
  std::string_view nome;
  std::span<const Argumento> argumentos;
  Modo modo;
  Corpo corpo;
  SeFalhar se_falhar = SeFalhar::rejeitar;
};

// The answer of a call of `c` whose body failed with `texto`.
Resposta resposta_de_falha(const Comando& c, const std::string& texto);

// The 46 commands.
std::span<const Comando> comandos();
const Comando* achar_comando(std::string_view nome);

// The arguments of a call of `comando`, from the JSON text the interface sent:
// the parsed value, or the refusal's text. Arguments nest at most as deep as
// any JSON the program reads; a malformed text names the argument it broke in
// (a lone UTF-16 surrogate, say).
Resultado<json> ler_argumentos(std::string_view comando, std::string_view texto);

// Checks the argument object against the command's kinds, in the command's
// order; the first missing or misfitting argument gives the rejection text.
Resultado<> conferir_argumentos(const Comando& c, const json& args);

// Runs an admitted call: a synchronous command runs now, on this thread; a
// task command is moved whole onto the task pool. This is the commands' one
// failure boundary: a body that throws answers its caller with the command's
// failure form, and the failure is logged. False for an unknown name (the
// responder then holds the not-found answer).
bool despachar(App& app, std::string_view nome, json args, Responder responder);

// The text a call gets when no command has its name.
std::string texto_nao_encontrado(std::string_view nome);

}  // namespace lib
