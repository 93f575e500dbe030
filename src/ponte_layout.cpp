// The window layout file of the interface.

#include "dados.h"
#include "ponte.h"

namespace ponte {

Resposta layout_ler(App&, const Args&) {
  if (auto lido = dados::ler_json(dados::pasta() / "layout.json")) return Resposta::ok(std::move(*lido));
  // The first layout a new user sees: one window on a public video site.
  return Resposta::ok({{"windows",
                        {{{"x", 24}, {"y", 60}, {"w", 660}, {"h", 430}, {"t", "YouTube"},
                          {"u", "https://www.youtube.com/"}, {"s", "comum"}}}}});
}

Resposta layout_salvar(App&, const Args& a) {
  const std::string bytes = a.valor("dados").dump(2, ' ', false, lib::json::error_handler_t::replace);
  if (auto erro = dados::gravar_atomico(dados::pasta() / "layout.json", bytes)) return Resposta::erro(*erro);
  return Resposta::ok();
}

}  // namespace ponte
