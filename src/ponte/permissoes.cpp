/*
 * Decides whether a webview may call a given command, by looking its name up in one sorted list.
 * The list merges the commands named in the allow permissions of manifesto() with the fixed host
 * calls in HOST. conferir() has it built on its first call and keeps it for the life of the
 * process.
 */
#include "permissoes.h"

#include <algorithm>

#include "despacho.h"

namespace permissoes {
namespace {

constexpr std::string_view HOST[] = {
    // application information
    "app|nome", "app|versao", "app|identificador", "app|tipo_pacote", "app|versao_base", "app|varias_janelas",
    "app|ouvir", "app|deixar_de_ouvir",
    // events
    "evento|emitir", "evento|emitir_para", "evento|ouvir", "evento|deixar_de_ouvir",
    // dialogs
    "dialogo|mensagem", "dialogo|abrir", "dialogo|salvar"};

}  // namespace

std::string identificador(std::string_view prefixo, std::string_view comando) {
  std::string id = std::string(prefixo) + "-" + std::string(comando);
  // Starts past the prefix and its hyphen, so only the command part changes: "allow" and
  // "app_esperar" give "allow-app-esperar".
  std::replace(id.begin() + static_cast<long>(prefixo.size()) + 1, id.end(), '_', '-');
  return id;
}

std::vector<Permissao> manifesto() {
  std::vector<Permissao> m;
  for (const auto& c : lib::comandos()) {
    m.push_back({identificador("allow", c.nome), {std::string(c.nome)}, {}});
    m.push_back({identificador("deny", c.nome), {}, {std::string(c.nome)}});
  }
  std::sort(m.begin(), m.end(), [](const auto& a, const auto& b) { return a.identificador < b.identificador; });
  return m;
}

std::span<const std::string_view> chamadas_do_host() { return HOST; }

std::vector<std::string> concedidos() {
  std::vector<std::string> r;
  // Deny permissions have an empty permitidos, so they add nothing here.
  for (const auto& p : manifesto())
    for (const auto& c : p.permitidos) r.push_back(c);
  for (auto h : HOST) r.emplace_back(h);
  std::sort(r.begin(), r.end());
  return r;
}

lib::Resultado<> conferir(std::string_view comando, std::string_view rotulo, bool origem_propria) {
  // Relies on concedidos() returning sorted names, since binary_search below gives wrong answers
  // on an unsorted list.
  static const std::vector<std::string> permitidos = concedidos();
  const bool concedido = std::binary_search(permitidos.begin(), permitidos.end(), comando);
  if (concedido && rotulo == "ui" && origem_propria) return {};
  return lib::falha("Command " + std::string(comando) + " not allowed by ACL");
}

}  // namespace permissoes
