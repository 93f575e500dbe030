// The launcher's commands: its saved choices, what it starts with, and the
// files the user picks for it (themes and images).

#include <memory>

#include "app.h"
#include "dados.h"
#include "ponte.h"
#include "texto.h"

namespace ponte {
namespace {

// Runs the file work of a picked file on the pool (the dialog answers on the
// main thread); with no thread to be had, `sem_linha` answers instead.
template <class Trabalho>
void na_tarefa(App& app, const std::shared_ptr<Responder>& r, Trabalho trabalho, json sem_linha) {
  if (!app.em_tarefa([r, trabalho] { r->responder(trabalho()); })) r->responder(Resposta::ok(std::move(sem_linha)));
}

}  // namespace

// Answers with the tiles as stored, also when the write fails: the interface
// draws them in that form, so the tile rules live only here.
Resposta launcher_salvar(App&, const Args& a) {
  auto arquivo = dados::sanear_preferencias(a.valor("prefs"));
  if (!arquivo) return Resposta::ok({{"ok", false}, {"err", arquivo.erro()}});
  if (auto gravado = dados::gravar_json(dados::pasta() / "launcher.json", *arquivo); !gravado)
    return Resposta::ok({{"ok", false}, {"err", gravado.erro()}, {"tiles", (*arquivo)["tiles"]}});
  return Resposta::ok({{"ok", true}, {"tiles", (*arquivo)["tiles"]}});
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

// A theme runs as the interface's own code: the user is told so, and says yes,
// before one is installed.
void tema_instalar(App& app, const Args&, Responder responder) {
  auto r = std::make_shared<Responder>(std::move(responder));
  const json cancelado = {{"canceled", true}, {"ok", false}};
  lib::PedidoDeArquivo pedido{"Instalar tema do launcher", "Tema JavaScript do Lumeride", {"js"}};
  app.escolher_arquivo(std::move(pedido), [&app, r, cancelado](std::optional<std::filesystem::path> arquivo) {
    if (!arquivo) return r->responder(Resposta::ok(cancelado));
    const auto nome = dados::nome_de_tema_do_arquivo(*arquivo);
    if (!nome) return r->responder(Resposta::ok({{"err", nome.erro()}, {"ok", false}}));
    const std::string aviso =
        "Instalar o tema \"" + *nome + "\" (" + texto::utf8_com_substituto(arquivo->native()) +
        ")?\n\nUm tema roda com todos os direitos da interface: pode usar todos os comandos do painel, "
        "ler o histórico da área de transferência e falar com o hub em seu nome. Instale apenas temas de "
        "quem você confia.";
    app.confirmar("Instalar tema do launcher", aviso, [&app, r, cancelado, arquivo = *arquivo](bool sim) {
      if (!sim) return r->responder(Resposta::ok(cancelado));
      na_tarefa(
          app, r,
          [arquivo] {
            const auto instalado = dados::instalar_tema(arquivo);
            if (!instalado) return Resposta::ok({{"err", instalado.erro()}, {"ok", false}});
            return Resposta::ok({{"file", *instalado}, {"ok", true}, {"themes", dados::listar_temas()}});
          },
          {{"err", lib::SEM_LINHA}, {"ok", false}});
    });
  });
}

}  // namespace ponte
