// Commands of the clipboard history. They answer on the main thread, where the
// clipboard is read and written.

#include "app.h"
#include "clipboard.h"
#include "ponte.h"

namespace ponte {

Resposta clipboard_info(App& app, const Args&) {
  const auto* e = app.clipboard().estado();
  if (!e) return Resposta::ok({{"available", false}, {"backend", clipboard::BACKEND_AGUARDANDO}});
  return Resposta::ok({{"available", e->disponivel()}, {"backend", e->backend()}});
}

Resposta clipboard_listar(App& app, const Args&) {
  const auto* e = app.clipboard().estado();
  return Resposta::ok(e ? e->listar() : lib::json::array());
}

Resposta clipboard_escrever(App& app, const Args& a) {
  // Not marked as seen: the watcher records it like any other copied text.
  return Resposta::ok(app.escrever_clipboard(a.texto("texto")));
}

Resposta clipboard_restaurar(App& app, const Args& a) {
  auto* e = app.clipboard().estado();
  if (!e) return Resposta::ok(false);
  const auto data = e->dados_de(a.texto("id"));
  if (!data) return Resposta::ok(false);
  auto texto = e->decifrar(*data);
  if (!texto) return Resposta::ok(false);
  // Marked first, so the restored entry keeps its place instead of being recorded again.
  e->marcar_ultimo(*texto);
  return Resposta::ok(app.escrever_clipboard(*texto));
}

Resposta clipboard_limpar(App& app, const Args&) {
  auto* e = app.clipboard().estado();
  if (!e || !e->limpar()) return Resposta::ok(false);
  // What is on the clipboard now stays out of the emptied history.
  e->marcar_ultimo(app.ler_clipboard().value_or(""));
  return Resposta::ok(true);
}

}  // namespace ponte
