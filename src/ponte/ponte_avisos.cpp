// The interface's desktop notifications.

#include "app.h"
#include "avisos.h"
#include "ponte.h"
#include "texto.h"

namespace ponte {

Resposta notificacao_mostrar(App& app, const Args& a) {
  // Cut by code points rather than bytes, so a multi-byte character is not split.
  const std::string id = texto::primeiros_codepoints(a.texto("id"), 120);
  std::string titulo = texto::primeiros_codepoints(a.texto("titulo"), 120);
  // A title of blanks alone counts as missing; any other is passed on untrimmed.
  if (texto::aparar(titulo).empty()) titulo = "Lumeride";
  const std::string corpo = texto::primeiros_codepoints(a.texto("texto"), 400);
  if (corpo.empty()) return Resposta::ok({{"ok", false}, {"err", "body"}});
  // A failure to show is a normal answer with ok false, not a rejected command.
  if (auto mostrado = avisos::mostrar(app, id, titulo, corpo); !mostrado)
    return Resposta::ok({{"ok", false}, {"err", texto::primeiros_codepoints(mostrado.erro(), 160)}});
  return Resposta::ok({{"ok", true}});
}

}  // namespace ponte
