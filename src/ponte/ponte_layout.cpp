// The window layout file of the interface.

#include "dados.h"
#include "ponte.h"

namespace ponte {

Resposta layout_ler(App&, const Args&) {
  const auto arquivo = dados::pasta() / "layout.json";
  if (auto lido = dados::ler_json(arquivo)) return Resposta::ok(std::move(*lido));
  // Set aside before the interface can save over it, so what it held is never lost.
  dados::guardar_ilegivel(arquivo, "layout-ilegivel");
  // The first layout a new user sees: one window on a public video site,
  // centred on the world's origin, where the camera of a layout without one
  // looks: so it lies whole on any stage larger than itself.
  return Resposta::ok({{"windows",
                        {{{"x", -330}, {"y", -215}, {"w", 660}, {"h", 430}, {"t", "YouTube"},
                          {"u", "https://www.youtube.com/"}, {"s", "comum"}}}}});
}

Resposta layout_salvar(App&, const Args& a) {
  return Resposta::de(dados::gravar_json(dados::pasta() / "layout.json", a.valor("dados")));
}

}  // namespace ponte
