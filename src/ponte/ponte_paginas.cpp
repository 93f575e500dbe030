// Commands on site pages: create, place, focus, reload, navigate, close,
// capture, evaluate and inspect. They run on the main thread, where the engine
// is; what the engine gives later answers from its callback, and the JPEG of
// a capture is made on the pool.

#include <algorithm>

#include "app.h"
#include "dados.h"
#include "paginas.h"
#include "ponte.h"

namespace ponte {
namespace {

// For page operations that yield no value: success becomes an empty answer, failure carries its
// error text.
Resposta nulo_ou(const lib::Resultado<>& r) { return r ? Resposta::ok() : Resposta::erro(r.erro()); }

paginas::Retangulo retangulo(const Args& a) {
  // Width and height are raised to at least 1, so a collapsed area of 0 by 0 becomes 1 by 1; x and
  // y pass unchanged and may be negative.
  return {a.numero("x"), a.numero("y"), std::max(a.numero("w"), 1.0), std::max(a.numero("h"), 1.0)};
}

// Encodes on the pool and answers from there: the main thread only captured.
void jpeg_na_tarefa(App& app, paginas::Imagem img, Responder responder, bool data_url) {
  // Shared because two places may need it: the task, or the fallback at the end when the pool
  // takes no task. Only one of them answers.
  auto r = std::make_shared<Responder>(std::move(responder));
  auto imagem = std::make_shared<paginas::Imagem>(std::move(img));
  const bool aceito = app.em_tarefa([r, imagem, data_url] {
    auto jpeg = paginas::print_jpeg(std::move(*imagem));
    // With data_url a failed encoding is answered with null; without it the caller gets the bare
    // base64 text or the error.
    if (data_url) return r->responder(Resposta::ok(jpeg ? json("data:image/jpeg;base64," + *jpeg) : json(nullptr)));
    r->responder(jpeg ? Resposta::ok(*jpeg) : Resposta::erro(jpeg.erro()));
  });
  // The task did not run in this case, so the responder is still unused and must answer here, or
  // the caller would wait without end.
  if (!aceito) r->responder(data_url ? Resposta::ok(nullptr) : Resposta::erro(lib::SEM_LINHA));
}

}  // namespace

Resposta pagina_criar(App& app, const Args& a) {
  auto url = paginas::validar_url(a.texto("url"));
  if (!url) return Resposta::erro(url.erro());
  auto r = app.paginas().criar(*url, retangulo(a));
  if (!r) return Resposta::erro(r.erro());
  return Resposta::ok(*r);
}

Resposta pagina_bounds(App& app, const Args& a) {
  // Keeps the zoom between 0.1 and 5.0: 0 becomes 0.1 and 9 becomes 5.0.
  const double zoom = std::min(5.0, std::max(0.1, a.numero("zoom")));
  return nulo_ou(app.paginas().posicionar(a.id_pagina("id"), retangulo(a), zoom, a.flag("visivel")));
}

Resposta pagina_navegar(App& app, const Args& a) {
  auto url = paginas::validar_url(a.texto("url"));  // before the page is looked up
  if (!url) return Resposta::erro(url.erro());
  return nulo_ou(app.paginas().navegar(a.id_pagina("id"), *url));
}

Resposta pagina_recarregar(App& app, const Args& a) { return nulo_ou(app.paginas().recarregar(a.id_pagina("id"))); }

Resposta pagina_focar(App& app, const Args& a) { return nulo_ou(app.paginas().focar(a.id_pagina("id"))); }

Resposta pagina_fechar(App& app, const Args& a) {
  app.paginas().fechar(a.id_pagina("id"));
  return Resposta::ok();
}

void pagina_print(App& app, const Args& a, Responder responder) {
  // The capture is taken here on the main thread; only the finished image moves to the pool.
  auto img = app.paginas().capturar(a.id_pagina("id"));
  if (!img) return responder.responder(Resposta::erro(img.erro()));
  jpeg_na_tarefa(app, std::move(*img), std::move(responder), false);
}

void print_regiao(App& app, const Args& a, Responder responder) {
  const double x = a.numero("x"), y = a.numero("y"), w = a.numero("w"), h = a.numero("h");
  const double escala = app.paginas().escala();
  auto img = app.paginas().capturar_ui();
  // A failed or empty capture ends here with null, before its size is used to work out the crop.
  if (!img || img->largura == 0 || img->altura == 0) return responder.responder(Resposta::ok(nullptr));
  const auto r = paginas::recorte_regiao(x, y, w, h, escala, img->largura, img->altura);
  // Cropped before the hand-over, so the pool encodes only the requested region.
  jpeg_na_tarefa(app, paginas::recortar(*img, r), std::move(responder), true);
}

void pagina_eval(App& app, const Args& a, Responder responder) {
  // The callback may run after this function has returned, so it holds the responder through its
  // own shared pointer.
  auto r = std::make_shared<Responder>(std::move(responder));
  app.paginas().avaliar(a.id_pagina("id"), a.texto("js"), [r](lib::Resultado<std::string> v) {
    r->responder(v ? Resposta::ok(std::move(v).valor()) : Resposta::erro(v.erro()));
  });
}

void pagina_cdp(App& app, const Args& a, Responder responder) {
  const std::string metodo = a.texto("metodo");
  // Checked before the parameters are serialised or the page id is read, so a refused method does
  // not reach the engine.
  if (!paginas::metodo_permitido(metodo)) return responder.responder(Resposta::erro("metodo nao permitido: " + metodo));
  // Compact output on one line; the replace handler substitutes invalid UTF-8, where the default
  // one would throw.
  const std::string params = a.valor("params").dump(-1, ' ', false, lib::json::error_handler_t::replace);
  auto r = std::make_shared<Responder>(std::move(responder));
  app.paginas().cdp(a.id_pagina("id"), metodo, params, [r](lib::Resultado<std::string> v) {
    if (!v) return r->responder(Resposta::erro(v.erro()));
    // The engine hands back text; it is parsed so that the interface receives a JSON value and not
    // a string holding one.
    auto valor = dados::analisar_json(*v);
    if (!valor)
      return r->responder(Resposta::erro("resposta do protocolo nao e JSON de ate " +
                                         std::to_string(dados::PROFUNDIDADE_JSON) + " niveis"));
    r->responder(Resposta::ok(std::move(*valor)));
  });
}

Resposta pagina_devtools(App& app, const Args& a) {
  return nulo_ou(app.paginas().devtools(a.id_pagina("id"), a.flag("abrir")));
}

}  // namespace ponte
