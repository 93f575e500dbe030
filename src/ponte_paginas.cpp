// Commands on site pages: create, place, focus, reload, navigate, close,
// capture, evaluate and inspect.

#include <algorithm>

#include "app.h"
#include "dados.h"
#include "paginas.h"
#include "ponte.h"

namespace ponte {
namespace {

// Turns the optional error text of a page operation into the command's answer: no text means
// success.
Resposta nulo_ou(const std::optional<std::string>& erro) { return erro ? Resposta::erro(*erro) : Resposta::ok(); }

// Width and height are raised to at least 1, so a collapsed panel of 0 by 0 becomes 1 by 1; x and
// y pass through unchanged.
paginas::Retangulo retangulo(const Args& a) {
  return {a.numero("x"), a.numero("y"), std::max(a.numero("w"), 1.0), std::max(a.numero("h"), 1.0)};
}

}  // namespace

Resposta pagina_criar(App& app, const Args& a) {
  auto url = paginas::validar_url(a.texto("url"));
  if (auto* erro = std::get_if<std::string>(&url)) return Resposta::erro(*erro);
  auto r = app.paginas().criar(std::get<paginas::UrlValidada>(url), retangulo(a));
  if (auto* erro = std::get_if<std::string>(&r)) return Resposta::erro(*erro);
  return Resposta::ok(std::get<std::uint32_t>(r));
}

Resposta pagina_bounds(App& app, const Args& a) {
  // Zoom is held between 0.1 and 5: 0 becomes 0.1 and 8 becomes 5. With this argument order a NaN
  // would also end as 0.1.
  const double zoom = std::min(5.0, std::max(0.1, a.numero("zoom")));
  return nulo_ou(app.paginas().posicionar(a.id_pagina("id"), retangulo(a), zoom, a.flag("visivel")));
}

Resposta pagina_navegar(App& app, const Args& a) {
  auto url = paginas::validar_url(a.texto("url"));  // before the page is looked up
  if (auto* erro = std::get_if<std::string>(&url)) return Resposta::erro(*erro);
  return nulo_ou(app.paginas().navegar(a.id_pagina("id"), std::get<paginas::UrlValidada>(url)));
}

Resposta pagina_recarregar(App& app, const Args& a) { return nulo_ou(app.paginas().recarregar(a.id_pagina("id"))); }

Resposta pagina_focar(App& app, const Args& a) { return nulo_ou(app.paginas().focar(a.id_pagina("id"))); }

Resposta pagina_fechar(App& app, const Args& a) {
  app.paginas().fechar(a.id_pagina("id"));
  return Resposta::ok();
}

// A failed capture or a failed JPEG conversion is answered as an error, unlike print_regiao. The
// text goes out without the "data:" prefix that print_regiao adds.
Resposta pagina_print(App& app, const Args& a) {
  auto img = app.paginas().capturar(a.id_pagina("id"));
  if (auto* erro = std::get_if<std::string>(&img)) return Resposta::erro(*erro);
  auto jpeg = paginas::print_jpeg(std::move(std::get<paginas::Imagem>(img)));
  if (jpeg.index() == 1) return Resposta::erro(std::get<1>(jpeg));
  return Resposta::ok(std::get<0>(jpeg));
}

// Captures the whole interface and cuts the asked region out of it. Failures are answered with a
// successful null rather than an error, so the caller has to test the value.
Resposta print_regiao(App& app, const Args& a) {
  const double x = a.numero("x"), y = a.numero("y"), w = a.numero("w"), h = a.numero("h");
  const double escala = app.paginas().escala();
  auto img = app.paginas().capturar_ui();
  if (img.index() != 0) return Resposta::ok(nullptr);
  const auto& captura = std::get<paginas::Imagem>(img);
  // The region needs both the scale and the real size of the capture, so it can only be worked out
  // after capturar_ui has succeeded.
  const auto r = paginas::recorte_regiao(x, y, w, h, escala, captura.largura, captura.altura);
  if (captura.largura == 0 || captura.altura == 0) return Resposta::ok(nullptr);
  auto jpeg = paginas::print_jpeg(paginas::recortar(captura, r));
  if (jpeg.index() == 1) return Resposta::ok(nullptr);
  return Resposta::ok("data:image/jpeg;base64," + std::get<0>(jpeg));
}

Resposta pagina_eval(App& app, const Args& a) {
  auto r = app.paginas().avaliar(a.id_pagina("id"), a.texto("js"));
  if (r.index() == 1) return Resposta::erro(std::get<1>(r));
  return Resposta::ok(std::get<0>(r));
}

// The method name is checked against the permitted ones before the parameters are serialised or
// the page is used.
Resposta pagina_cdp(App& app, const Args& a) {
  const std::string metodo = a.texto("metodo");
  if (!paginas::metodo_permitido(metodo)) return Resposta::erro("metodo nao permitido: " + metodo);
  // Compact JSON on one line; invalid UTF-8 in a string is replaced, where the default handler
  // would throw.
  const std::string params = a.valor("params").dump(-1, ' ', false, lib::json::error_handler_t::replace);
  auto r = app.paginas().cdp(a.id_pagina("id"), metodo, params);
  if (r.index() == 1) return Resposta::erro(std::get<1>(r));
  // The reply arrives as text and is parsed here, so the caller receives a JSON value and not a
  // string holding JSON.
  auto valor = dados::analisar_json(std::get<0>(r));
  if (!valor) return Resposta::erro("resposta do protocolo nao e JSON de ate " + std::to_string(dados::PROFUNDIDADE_JSON) + " niveis");
  return Resposta::ok(std::move(*valor));
}

Resposta pagina_devtools(App& app, const Args& a) {
  return nulo_ou(app.paginas().devtools(a.id_pagina("id"), a.flag("abrir")));
}

}  // namespace ponte
