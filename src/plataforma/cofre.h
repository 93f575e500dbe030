#pragma once
// The system's credential store: one secret text per user name under the
// program's service. Callers must be able to tell "there is no such secret"
// from "the store could not be used", so every operation says which.

#include <optional>
#include <string>
#include <string_view>

#include "resultado.h"

namespace plataforma::cofre {

// The service every entry of the program is filed under.
inline constexpr std::string_view SERVICO = "org.halvex.lumeride";

struct Leitura {
  enum class Estado {
    encontrado,  // `segredo` holds the secret
    ausente,     // the store answered: no entry for this user
    falha        // the store could not be asked or refused; `erro` says why
  };
  Estado estado = Estado::falha;
  std::string segredo;
  std::string erro;

  bool encontrado() const { return estado == Estado::encontrado; }
  bool ausente() const { return estado == Estado::ausente; }
};

// Reads the secret of `usuario`.
Leitura ler(std::string_view usuario);

// Creates or replaces the secret of `usuario` (UTF-8 text).
lib::Resultado<> gravar(std::string_view usuario, std::string_view segredo);

// Removes the entry of `usuario`; removing one that does not exist succeeds.
lib::Resultado<> apagar(std::string_view usuario);

}  // namespace plataforma::cofre
