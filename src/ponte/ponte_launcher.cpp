// The launcher's commands: its saved choices, what it starts with, and the
// files the user picks for it (themes and images).

#include <memory>

#include "app.h"
#include "dados.h"
#include "ponte.h"

namespace ponte {
namespace {

// Runs the file work of a picked file on the pool (the dialog answers on the
// main thread); with no thread to be had, `sem_linha` answers instead.
template <class Trabalho>
void na_tarefa(App& app, const std::shared_ptr<Responder>& r, Trabalho trabalho, json sem_linha) {
  if (!app.em_tarefa([r, trabalho] { r->responder(trabalho()); })) r->responder(Resposta::ok(std::move(sem_linha)));
}

}  // namespace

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

void imagem_escolher(App& app, const Args&, Responder responder) {
  auto r = std::make_shared<Responder>(std::move(responder));
  lib::PedidoDeArquivo pedido{"Abrir imagem", "Imagens", {"png", "jpg", "jpeg", "gif", "webp", "bmp", "svg", "avif", "ico"}};
  app.escolher_arquivo(std::move(pedido), [&app, r](std::optional<std::filesystem::path> arquivo) {
    if (!arquivo) return r->responder(Resposta::ok(nullptr));
    na_tarefa(
        app, r,
        [arquivo = *arquivo] {
          auto url = imagem_data_url(arquivo);
          return Resposta::ok(url ? json(std::move(*url)) : json(nullptr));
        },
        nullptr);
  });
}

}  // namespace ponte
