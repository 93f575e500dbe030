/*
 * Links shown notifications to their ids so that a later action can become a click. mostrar adds
 * an entry once the notification was sent, acionado finds it by server and number, and clique acts
 * on its id; one mutex guards the list they share.
 */
#include "avisos.h"

#include <deque>
#include <mutex>

#include "app.h"

namespace avisos {

namespace {

struct Vivo {
  lib::Notificacao quem;
  std::string id;
};

// The notifications that still answer clicks, oldest first.
struct Vivos {
  std::mutex trava;
  std::deque<Vivo> lista;
};

Vivos& vivos() {
  static Vivos v;
  return v;
}

}  // namespace

lib::Resultado<> mostrar(lib::App& app, std::string_view id, std::string_view titulo, std::string_view texto) {
  auto r = app.notificar(std::string(titulo), std::string(texto));
  if (!r) return lib::falha(r.erro());
  auto& v = vivos();
  std::lock_guard l(v.trava);
  v.lista.push_back({std::move(*r), std::string(id)});
  while (v.lista.size() > MAX_VIVOS) v.lista.pop_front();
  return {};
}

void acionado(lib::App& app, std::string_view servidor, std::uint32_t numero, std::string_view acao) {
  if (acao != "default") return;
  std::optional<std::string> id;
  {
    auto& v = vivos();
    std::lock_guard l(v.trava);
    // Number and server must both match, since two servers may use the same number. If a pair
    // repeats, the newest entry wins.
    for (const auto& x : v.lista)
      if (x.quem.numero == numero && x.quem.servidor == servidor) id = x.id;
  }
  // Runs after the block has released the mutex, so no app call is made under it.
  if (id) clique(app, *id);
}

void clique(lib::App& app, const std::string& id) {
  app.levantar_janela();
  if (!id.empty()) app.emitir("notification-click", id);
}

std::string escapar_marcacao(std::string_view texto) {
  std::string r;
  r.reserve(texto.size());
  for (char c : texto) {
    switch (c) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      default: r += c;
    }
  }
  return r;
}

}  // namespace avisos
