#pragma once
// Bodies of the interface's commands, grouped by topic in ponte_*.cpp.

#include <filesystem>
#include <optional>
#include <string>

#include "despacho.h"

namespace ponte {

using lib::App;
using lib::Args;
using lib::Resposta;
using lib::Responder;
using lib::json;

// application and window
Resposta sair(App&, const Args&);
Resposta reiniciar(App&, const Args&);
Resposta reinicio_motivo(App&, const Args&);
Resposta tela_cheia(App&, const Args&);
Resposta hub_url(App&, const Args&);
Resposta log_ui(App&, const Args&);
Resposta hub_info(App&, const Args&);

// layout
Resposta layout_ler(App&, const Args&);
Resposta layout_salvar(App&, const Args&);

// the launcher: saved choices, settings and themes, picked files (ponte_launcher.cpp)
Resposta launcher_salvar(App&, const Args&);
Resposta apps_listar(App&, const Args&);
void imagem_escolher(App&, const Args&, Responder);
void tema_instalar(App&, const Args&, Responder);

// apps and local processes
Resposta app_parar(App&, const Args&);
Resposta porta_responde(App&, const Args&);

// apps and local processes: run, prepare, wait, logo, icon, agent restart
// (ponte_apps.cpp); an image file as a data: URL (ponte_imagem.cpp)
Resposta app_executar(App&, const Args&);
Resposta app_preparar(App&, const Args&);
Resposta app_subir(App&, const Args&);
Resposta app_esperar(App&, const Args&);
Resposta app_logo(App&, const Args&);
Resposta app_icone(App&, const Args&);
Resposta worker_local_reiniciar(App&, const Args&);
// None for a type that is not an image's, or a file that cannot be read or
// holds more than `maximo` bytes (32 MiB when not given).
std::optional<std::string> imagem_data_url(const std::filesystem::path& caminho, std::uintmax_t maximo = 0);

// hub link: relayed requests, pairing, storage connector (ponte_hub.cpp)
Resposta hub_pedir(App&, const Args&);
Resposta hub_parear(App&, const Args&);
Resposta hub_alvos(App&, const Args&);
Resposta conector_info(App&, const Args&);
Resposta conector_ativar(App&, const Args&);

// site pages
Resposta pagina_criar(App&, const Args&);
Resposta pagina_bounds(App&, const Args&);
Resposta pagina_navegar(App&, const Args&);
Resposta pagina_recarregar(App&, const Args&);
Resposta pagina_focar(App&, const Args&);
Resposta pagina_fechar(App&, const Args&);
void pagina_print(App&, const Args&, Responder);
void pagina_eval(App&, const Args&, Responder);
void pagina_cdp(App&, const Args&, Responder);
Resposta pagina_devtools(App&, const Args&);
void print_regiao(App&, const Args&, Responder);

// desktop services: the clipboard history (ponte_clipboard.cpp), desktop
// notifications (ponte_avisos.cpp), the brain relay and the Tailscale peers
// (ponte_servicos.cpp)
Resposta clipboard_info(App&, const Args&);
Resposta clipboard_listar(App&, const Args&);
Resposta clipboard_restaurar(App&, const Args&);
Resposta clipboard_limpar(App&, const Args&);
Resposta clipboard_escrever(App&, const Args&);
Resposta notificacao_mostrar(App&, const Args&);
Resposta tailscale_peers(App&, const Args&);
Resposta brain_agir(App&, const Args&);

// desktop services: the update hand-over (ponte_sistema.cpp)
Resposta atualizar(App&, const Args&);

}  // namespace ponte
