#pragma once
// Bodies of the interface's commands, grouped by topic in ponte_*.cpp.

#include "despacho.h"

namespace ponte {

using lib::App;
using lib::Args;
using lib::Resposta;

// application and window
Resposta sair(App&, const Args&);
Resposta reiniciar(App&, const Args&);
Resposta tela_cheia(App&, const Args&);
Resposta hub_url(App&, const Args&);
Resposta log_ui(App&, const Args&);
Resposta hub_info(App&, const Args&);

// layout
Resposta layout_ler(App&, const Args&);
Resposta layout_salvar(App&, const Args&);

// apps and local processes
Resposta app_parar(App&, const Args&);
Resposta porta_responde(App&, const Args&);

}  // namespace ponte
