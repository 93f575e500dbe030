// The table of the interface's commands: names, argument kinds in the order they
// are checked, where each runs (S on the main thread, K on the task pool, O on
// the pool in the order of arrival) and
// what it answers should its body fail unexpectedly (a rejection unless named).

#include <algorithm>
#include <array>

#include "despacho.h"
#include "ponte.h"

namespace lib {
namespace {

using T = Tipo;
constexpr Argumento SEM[] = {{"", T::json}};  // placeholder for an empty span

template <std::size_t N>
constexpr std::span<const Argumento> A(const Argumento (&a)[N]) { return {a, N}; }
constexpr std::span<const Argumento> nenhum = std::span<const Argumento>(SEM, 0);

constexpr Argumento ID_TEXTO[] = {{"id", T::texto}};
constexpr Argumento ESPERAR[] = {{"id", T::texto}, {"registro", T::texto_opcional}};
constexpr Argumento ICONE[] = {{"id", T::texto}, {"bloco", T::contagem_opcional}};
constexpr Argumento ID_PAGINA[] = {{"id", T::id_pagina}};
constexpr Argumento LOG_UI[] = {{"ev", T::texto}, {"dados", T::json}};
constexpr Argumento DADOS[] = {{"dados", T::json}};
constexpr Argumento PREFS[] = {{"prefs", T::json}};
constexpr Argumento HUB_PEDIR[] = {
    {"caminho", T::texto}, {"metodo", T::texto_opcional}, {"corpo", T::json_opcional}, {"timeoutMs", T::contagem_opcional}};
constexpr Argumento LINK[] = {{"link", T::texto}};
constexpr Argumento ALVOS[] = {{"ids", T::json}, {"aplicados", T::contagem_opcional}};
constexpr Argumento ATIVO[] = {{"ativo", T::flag}};
constexpr Argumento PORTA[] = {{"porta", T::porta}};
constexpr Argumento PAGINA_CRIAR[] = {{"url", T::texto}, {"x", T::numero}, {"y", T::numero}, {"w", T::numero}, {"h", T::numero}};
constexpr Argumento PAGINA_BOUNDS[] = {{"id", T::id_pagina}, {"x", T::numero},    {"y", T::numero}, {"w", T::numero},
                                       {"h", T::numero},     {"zoom", T::numero}, {"visivel", T::flag}};
constexpr Argumento PAGINA_NAVEGAR[] = {{"id", T::id_pagina}, {"url", T::texto}};
constexpr Argumento PAGINA_EVAL[] = {{"id", T::id_pagina}, {"js", T::texto}};
constexpr Argumento PAGINA_CDP[] = {{"id", T::id_pagina}, {"metodo", T::texto}, {"params", T::json}};
constexpr Argumento PAGINA_DEVTOOLS[] = {{"id", T::id_pagina}, {"abrir", T::flag}};
constexpr Argumento REGIAO[] = {{"x", T::numero}, {"y", T::numero}, {"w", T::numero}, {"h", T::numero}};
constexpr Argumento TEXTO[] = {{"texto", T::texto}};
constexpr Argumento NOTIFICACAO[] = {{"id", T::texto}, {"titulo", T::texto}, {"texto", T::texto}};
constexpr Argumento CORPO[] = {{"corpo", T::json}};

constexpr Modo S = Modo::sincrono;
constexpr Modo K = Modo::tarefa;
constexpr Modo O = Modo::em_ordem;
using F = SeFalhar;

const std::array<Comando, 47> TABELA = {{
    // application and window
    {"sair", nenhum, S, ponte::sair},
    {"reiniciar", nenhum, S, ponte::reiniciar},
    {"reinicio_motivo", nenhum, S, ponte::reinicio_motivo},
    {"tela_cheia", nenhum, S, ponte::tela_cheia},
    {"hub_url", nenhum, S, ponte::hub_url},
    {"log_ui", A(LOG_UI), S, ponte::log_ui, F::nulo},  // an append, kept in order of arrival
    // layout, launcher and themes
    {"layout_ler", nenhum, S, ponte::layout_ler},
    {"layout_salvar", A(DADOS), O, ponte::layout_salvar},
    {"launcher_salvar", A(PREFS), O, ponte::launcher_salvar, F::ok_falso_err},
    // reads the theme files: off the main thread
    {"apps_listar", nenhum, K, ponte::apps_listar},
    {"tema_instalar", nenhum, K, ponte::tema_instalar, F::ok_falso_err},
    {"imagem_escolher", nenhum, K, ponte::imagem_escolher, F::nulo},
    // hub link
    {"hub_info", nenhum, S, ponte::hub_info},
    {"hub_pedir", A(HUB_PEDIR), K, ponte::hub_pedir, F::http},
    {"hub_parear", A(LINK), K, ponte::hub_parear, F::ok_falso},
    // on the main thread, in order with the calls around it: a save posted
    // after it reaches the hub once the stream knows its windows
    {"hub_alvos", A(ALVOS), S, ponte::hub_alvos},
    {"conector_info", nenhum, K, ponte::conector_info, F::desligado},
    {"conector_ativar", A(ATIVO), K, ponte::conector_ativar, F::ok_falso_msg},
    // apps and local processes
    {"app_executar", A(ID_TEXTO), K, ponte::app_executar},
    {"app_preparar", A(ID_TEXTO), K, ponte::app_preparar},
    {"app_subir", A(ID_TEXTO), K, ponte::app_subir},
    {"app_esperar", A(ESPERAR), K, ponte::app_esperar},
    {"app_parar", A(ID_TEXTO), S, ponte::app_parar, F::falso},
    {"porta_responde", A(PORTA), K, ponte::porta_responde, F::falso},
    {"app_logo", A(ID_TEXTO), S, ponte::app_logo, F::nulo},
    // reads the settings and the icon file: off the main thread
    {"app_icone", A(ICONE), K, ponte::app_icone, F::nulo},
    {"worker_local_reiniciar", nenhum, S, ponte::worker_local_reiniciar},
    // site pages
    {"pagina_criar", A(PAGINA_CRIAR), S, ponte::pagina_criar},
    {"pagina_bounds", A(PAGINA_BOUNDS), S, ponte::pagina_bounds},
    {"pagina_navegar", A(PAGINA_NAVEGAR), S, ponte::pagina_navegar},
    {"pagina_recarregar", A(ID_PAGINA), S, ponte::pagina_recarregar},
    {"pagina_focar", A(ID_PAGINA), S, ponte::pagina_focar},
    {"pagina_fechar", A(ID_PAGINA), S, ponte::pagina_fechar},
    {"pagina_print", A(ID_PAGINA), S, ponte::pagina_print},
    {"pagina_eval", A(PAGINA_EVAL), S, ponte::pagina_eval},
    {"pagina_cdp", A(PAGINA_CDP), S, ponte::pagina_cdp},
    {"pagina_devtools", A(PAGINA_DEVTOOLS), S, ponte::pagina_devtools},
    {"print_regiao", A(REGIAO), S, ponte::print_regiao},
    // desktop services
    {"clipboard_info", nenhum, S, ponte::clipboard_info},
    {"clipboard_listar", nenhum, S, ponte::clipboard_listar, F::lista_vazia},
    {"clipboard_restaurar", A(ID_TEXTO), O, ponte::clipboard_restaurar, F::falso},
    {"clipboard_limpar", nenhum, O, ponte::clipboard_limpar, F::falso},
    {"clipboard_escrever", A(TEXTO), O, ponte::clipboard_escrever, F::falso},
    {"notificacao_mostrar", A(NOTIFICACAO), K, ponte::notificacao_mostrar, F::ok_falso_err},
    {"atualizar", nenhum, K, ponte::atualizar, F::falha_interna},
    {"tailscale_peers", nenhum, K, ponte::tailscale_peers, F::lista_vazia},
    {"brain_agir", A(CORPO), K, ponte::brain_agir, F::http_sem_err},
}};

}  // namespace

std::span<const Comando> comandos() { return TABELA; }

const Comando* achar_comando(std::string_view nome) {
  auto it = std::find_if(TABELA.begin(), TABELA.end(), [&](const Comando& c) { return c.nome == nome; });
  return it == TABELA.end() ? nullptr : &*it;
}

}  // namespace lib
