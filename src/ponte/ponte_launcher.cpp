// The launcher's commands: its saved choices, what it starts with, and the
// files the user picks for it (themes and images).

#include "dados.h"
#include "ponte.h"

namespace ponte {

Resposta launcher_salvar(App&, const Args& a) {
  auto arquivo = dados::sanear_preferencias(a.valor("prefs"));
  if (!arquivo) return Resposta::ok({{"ok", false}, {"err", arquivo.erro()}});
  if (auto gravado = dados::gravar_json(dados::pasta() / "launcher.json", *arquivo); !gravado)
    return Resposta::ok({{"ok", false}, {"err", gravado.erro()}});
  return Resposta::ok({{"ok", true}});
}

Resposta apps_listar(App&, const Args&) {
  return Resposta::ok({{"mosaic", dados::preferencias()}, {"themes", dados::listar_temas()}});
}

}  // namespace ponte
