/*
 * Checks the rules around embedded pages: which addresses may be opened, where a navigation goes,
 * how captures are cropped and encoded, and how placements are bounded and paced. Most tests run a
 * table through one function that needs no browser engine. The command tests go through the real
 * dispatcher with a fake app, whose list of recorded calls shows what got past the rules and
 * reached the page layer. Those tests depend on call order, since page ids come from earlier calls
 * or from the fake's counter.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <cmath>
#include <future>
#include <limits>

#include "ambiente.h"
#include "app_falsa.h"
#include "despacho.h"
#include "hub.h"
#include "paginas.h"

namespace {

using lib::json;

// An accepted address comes back normalised: outer spaces trimmed, scheme and host in lower case,
// and "/" added for an empty path. about:blank passes in exactly that form; with a fragment it is
// refused like other about: addresses.
TEST(PaginasUrl, Tabela) {
  struct Caso { const char* entrada; const char* esperado; } casos[] = {
      {"https://example.com/a", "https://example.com/a"},
      {"  HTTPS://Example.COM  ", "https://example.com/"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/"},
      {"about:blank", "about:blank"},
      {"about:blank#x", "esquema nao permitido: about"},
      {"about:config", "esquema nao permitido: about"},
      {"file:///etc/passwd", "esquema nao permitido: file"},
      {"javascript:alert(1)", "esquema nao permitido: javascript"},
      {"data:text/html,oi", "esquema nao permitido: data"},
      {"ftp://example.com/", "esquema nao permitido: ftp"},
      {"exemplo", "url invalida: relative URL without a base"},
      {"https://", "url invalida: empty host"},
  };
  for (const auto& c : casos) {
    const auto r = paginas::validar_url(c.entrada);
    // Address and error text share one column, so a case that is wrongly accepted or refused shows
    // up as a different text.
    const std::string obtido = r ? r->texto : r.erro();
    EXPECT_EQ(obtido, c.esperado) << c.entrada;
  }
}

TEST(PaginasNavegacao, Tabela) {
  teste::PastaDados pasta;
  // Has to be set before hub::iniciar, which fixes the hub address that the table is judged
  // against.
  teste::Variavel url("LUMERIDE_HUB_URL", "http://hub.casa:8080");
  hub::iniciar();
  // The first field says whether the hub's own page is navigating. That page stays on its own
  // origin, port included: 9090 instead of 8080 goes to a new window. Refused data: and blob:
  // addresses open no window at all.
  struct Caso { bool hub; const char* url; bool permitir; const char* nova; } casos[] = {
      {false, "https://a.example/", true, nullptr},
      {false, "blob:https://a.example/x", true, nullptr},
      {false, "data:text/html,x", true, nullptr},
      {false, "about:srcdoc", true, nullptr},
      {false, "file:///etc/passwd", false, nullptr},
      {false, "lumeride://localhost/index.html", false, nullptr},
      {true, "http://hub.casa:8080/parear", true, nullptr},
      {true, "about:blank", true, nullptr},
      {true, "https://outro.example/", false, "https://outro.example/"},
      {true, "http://hub.casa:9090/", false, "http://hub.casa:9090/"},
      {true, "data:text/html,x", false, nullptr},
      {true, "blob:http://hub.casa:8080/x", false, nullptr},
  };
  for (const auto& c : casos) {
    const auto d = paginas::ao_navegar(c.hub, c.url);
    EXPECT_EQ(d.permitir, c.permitir) << c.url;
    // A null nova and an empty optional both become an empty text, so one comparison covers "no
    // new window".
    EXPECT_EQ(d.nova_janela.value_or(""), c.nova ? c.nova : "") << c.url;
  }
  EXPECT_EQ(paginas::ao_abrir_janela("https://x.example/").value_or(""), "https://x.example/");
  EXPECT_FALSE(paginas::ao_abrir_janela("about:blank"));
  EXPECT_FALSE(paginas::ao_abrir_janela(""));
}

// Compared as text, since the order of the keys is part of the rule; an absent url or title leaves
// no key, not a null.
TEST(PaginasEvento, ChavesEmOrdemESemAusentes) {
  EXPECT_EQ(paginas::evento(3, "titulo", std::nullopt, "Oi"), R"({"id":3,"tipo":"titulo","titulo":"Oi"})");
  EXPECT_EQ(paginas::evento(3, "fim", "https://a/"), R"({"id":3,"tipo":"fim","url":"https://a/"})");
  EXPECT_EQ(paginas::evento(3, "foco"), R"({"id":3,"tipo":"foco"})");
}

// Fills four bytes per pixel. The cast comes before the product so that it is not computed in 32
// bits, and a zero side gives an empty buffer.
paginas::Imagem imagem(std::uint32_t l, std::uint32_t a, std::uint8_t r = 200, std::uint8_t alfa = 255) {
  paginas::Imagem i{l, a, {}};
  for (std::size_t k = 0; k < static_cast<std::size_t>(l) * a; ++k) i.rgba.insert(i.rgba.end(), {r, 40, 90, alfa});
  return i;
}

// Data that is no JPEG gives a null image of size 0x0, so the size checks also cover the format.
QImage decodificar(const std::string& base64) {
  return QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(base64)), "JPEG");
}

TEST(PaginasPrint, TamanhosEFormato) {
  // Widths above 720 shrink to 720 with the height in proportion: 900 * 720 / 1440 = 450. 1000x1
  // would give 0.72 and is held at one pixel. Narrower images are not enlarged, and height alone
  // never causes scaling, as 720x5000 shows.
  struct Caso { std::uint32_t l, a; int el, ea; } casos[] = {
      {1440, 900, 720, 450}, {1000, 1, 720, 1}, {720, 5000, 720, 5000}, {300, 200, 300, 200}};
  for (const auto& c : casos) {
    auto r = paginas::print_jpeg(imagem(c.l, c.a));
    ASSERT_TRUE(r) << r.erro();
    const QImage j = decodificar(*r);
    EXPECT_EQ(j.width(), c.el);
    EXPECT_EQ(j.height(), c.ea);
  }
  // A half-transparent capture keeps its colours: alpha is dropped, not blended.
  const QImage j = decodificar(paginas::print_jpeg(imagem(64, 64, 200, 10)).valor());
  // JPEG loses a little, hence the tolerance of 8. Blended over black at alpha 10, the red of 200
  // would fall to about 8.
  EXPECT_NEAR(qRed(j.pixel(32, 32)), 200, 8);
  EXPECT_EQ(paginas::print_jpeg(imagem(0, 10)).erro(), "print vazio");
}

TEST(PaginasPrint, Recorte) {
  // Values are scaled, rounded half up and fitted to a 100x50 image: x 10.3 * 1.5 = 15.45 gives
  // 15, and width 5 * 1.5 = 7.5 gives 8. A start beyond the edge moves to the last pixel, so 5000
  // becomes 99 with one pixel left. A negative start moves to 0 and the width stays 30. The result
  // has at least one pixel, even for sizes of zero or less.
  struct Caso { double x, y, w, h, escala; std::uint32_t rx, ry, rl, ra; } casos[] = {
      {10.3, 0, 5, 5, 1.5, 15, 0, 8, 8},
      {10.5, 0, 1, 1, 1.0, 11, 0, 1, 1},
      {5000, 0, 10, 10, 1.0, 99, 0, 1, 10},
      {10, 10, 0, 0, 1.0, 10, 10, 1, 1},
      {-20, -1, 30, 30, 1.0, 0, 0, 30, 30},
      {0, 0, 1e12, 1e12, 1.0, 0, 0, 100, 50},
      {1e300, 1e300, 1e300, 1e300, 1.0, 99, 49, 1, 1},
      {-1e300, -1e300, -1e300, -1e300, 1.0, 0, 0, 1, 1},
  };
  for (const auto& c : casos) {
    const auto r = paginas::recorte_regiao(c.x, c.y, c.w, c.h, c.escala, 100, 50);
    EXPECT_EQ(r.x, c.rx) << c.x;
    EXPECT_EQ(r.y, c.ry) << c.x;
    EXPECT_EQ(r.largura, c.rl) << c.x;
    EXPECT_EQ(r.altura, c.ra) << c.x;
  }
}

// Whatever rectangle the interface sends, the engine is given one it can
// draw, in int range; a page cut to that size, or placed by numbers that are
// none, does not show.
TEST(PaginasColocacao, Tabela) {
  // L and P bound the side and the position. The huge and non-finite rows matter because
  // converting a double outside the range of int is undefined in C++, so bounding has to come
  // before conversion.
  constexpr int L = paginas::LADO_MAXIMO, P = paginas::POSICAO_MAXIMA;
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN(), INF = std::numeric_limits<double>::infinity();
  // Sides are rounded before they are compared with the limit: 8192.4 becomes 8192 and fits,
  // 8192.5 becomes 8193 and is cut. Half up also holds below zero, so -120.5 gives -120. A NaN
  // side counts as too large, a NaN position becomes 0, and neither is shown.
  struct Caso { paginas::Retangulo r; int x, y, w, h; bool cortada, visivel; } casos[] = {
      // ordinary ones: as they were, rounded half up
      {{40, 80, 400, 300}, 40, 80, 400, 300, false, true},
      {{-120.5, 10.4, 1280.5, 763.6}, -120, 10, 1281, 764, false, true},
      {{0, 0, 7680, 4320}, 0, 0, 7680, 4320, false, true},
      {{0, 0, 8192.4, 8192}, 0, 0, L, L, false, true},
      // too large a side: cut and not shown
      {{0, 0, 8192.5, 100}, 0, 0, L, 100, true, false},
      {{0, 40, 16385, 800}, 0, 40, L, 800, true, false},
      {{0, 40, 30000, 800}, 0, 40, L, 800, true, false},
      {{0, 40, 100000, 800}, 0, 40, L, 800, true, false},
      {{-5e6, 40, 1e7, 600}, -5000000, 40, L, 600, true, false},
      {{0, -5e6, 500, 1e7}, 0, -5000000, 500, L, true, false},
      {{0, 0, 1e300, 1e300}, 0, 0, L, L, true, false},
      {{0, 0, INF, 10}, 0, 0, L, 10, true, false},
      {{0, 0, 10, INF}, 0, 0, 10, L, true, false},
      {{0, 0, NaN, 10}, 0, 0, L, 10, true, false},
      {{0, 0, 10, NaN}, 0, 0, 10, L, true, false},
      // too small a side: one pixel, nothing cut
      {{0, 0, 0, 0}, 0, 0, 1, 1, false, true},
      {{0, 0, -30000, -1e300}, 0, 0, 1, 1, false, true},
      // far positions: kept in range, shown only when they are numbers
      {{1e300, -1e300, 400, 300}, P, -P, 400, 300, false, true},
      {{3e9, -3e9, 400, 300}, P, -P, 400, 300, false, true},
      {{INF, 0, 400, 300}, P, 0, 400, 300, false, false},
      {{0, -INF, 400, 300}, 0, -P, 400, 300, false, false},
      {{NaN, 0, 400, 300}, 0, 0, 400, 300, false, false},
      {{0, NaN, 400, 300}, 0, 0, 400, 300, false, false},
      {{0, 0, -INF, 300}, 0, 0, 1, 300, false, false},
  };
  for (const auto& c : casos) {
    const auto& r = c.r;
    const std::string nome = std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" + std::to_string(r.h);
    // A page that was not asked to be visible stays hidden, but its rectangle and the cut flag
    // must come out the same.
    for (bool pedida : {true, false}) {
      const auto d = paginas::colocacao_desenhavel(r, pedida);
      EXPECT_EQ(d, (paginas::Desenhavel{c.x, c.y, c.w, c.h, pedida && c.visivel, c.cortada})) << nome;
      // These bounds are checked apart from the expected columns, so a wrong row added to the
      // table cannot hide a result out of range.
      EXPECT_TRUE(d.largura >= 1 && d.largura <= L && d.altura >= 1 && d.altura <= L) << nome;
      EXPECT_TRUE(std::abs(d.x) <= P && std::abs(d.y) <= P) << nome;
    }
  }
}

// The bound is the engine's texture in device pixels: at a display scale of 3
// an 8000 px page would need 24000 of them. A page past it does not show, and
// is laid out no larger in device pixels than at scale 1.
TEST(PaginasColocacao, EscalaDoMonitor) {
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN(), INF = std::numeric_limits<double>::infinity();
  // The limit is 16384 / scale rounded down, at most 8192: 16384 / 2.5 = 6553.6 gives 6553. The
  // size of a cut side is 8192 / scale: 3276.8 gives 3276. Scales below 1 and those that are not
  // finite count as 1, and 1e9 gives the same values as a scale of 64.
  struct Caso { double escala; int maximo, cortada; } casos[] = {
      {1, 8192, 8192}, {2, 8192, 4096}, {2.5, 6553, 3276}, {3, 5461, 2730}, {0.5, 8192, 8192}, {0, 8192, 8192},
      {-3, 8192, 8192}, {NaN, 8192, 8192}, {INF, 8192, 8192}, {1e9, 256, 128},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(paginas::lado_maximo(c.escala), c.maximo) << c.escala;
    EXPECT_EQ(paginas::lado_cortada(c.escala), c.cortada) << c.escala;
    // The width is 8000 in both rounds. The height of 100 shows that a side already small enough
    // is kept when the other is cut: at scale 3 the result is 2730x100.
    for (const int lado : {100, 8000}) {
      const auto d = paginas::colocacao_desenhavel({0, 0, 8000, static_cast<double>(lado)}, true, c.escala);
      const bool cortada = c.maximo < 8000;
      EXPECT_EQ(d, (paginas::Desenhavel{0, 0, cortada ? c.cortada : 8000, cortada ? std::min(lado, c.cortada) : lado,
                                        !cortada, cortada}))
          << c.escala << " " << lado;
      // Beyond the largest supported scale the product is no longer bounded, as 128 * 1e9 shows,
      // so the device-pixel check is left out there.
      if (c.escala >= 1 && c.escala <= paginas::ESCALA_MAXIMA) {
        EXPECT_LE(std::ceil(d.largura * c.escala), 16384) << c.escala;
      }
    }
  }
}

// The answer of one command: whether it succeeded, and its value or error.
struct Chamada {
  bool ok;
  json valor;
};
// Turns the callback answer into a return value by blocking on a future, so it also works when the
// answer comes from another thread. The callback refers to the local promise, which stays alive
// because get() waits; a command that never answers would hang the test.
Chamada chamar(teste::AppFalsa& app, const char* nome, json args) {
  std::promise<Chamada> p;
  auto f = p.get_future();
  lib::despachar(app, nome, std::move(args), lib::Responder([&](bool ok, const json& v) { p.set_value({ok, v}); }));
  return f.get();
}

TEST(PaginasComandos, RegrasAntesDaPagina) {
  teste::PastaDados pasta;
  hub::iniciar();
  teste::AppFalsa app;
  // The rows run in order on one app: the first creates page 1, which the later DOM.getDocument
  // and pagina_eval rows use. Page 99 does not exist, yet a bad address or method is still the
  // error reported, so those rules run before the page is looked up. Closing a missing page
  // succeeds with null.
  struct Caso { const char* nome; json args; bool ok; json valor; } casos[] = {
      {"pagina_criar", {{"url", " https://A.example "}, {"x", 1}, {"y", 2}, {"w", 0}, {"h", -5}}, true, 1},
      {"pagina_criar", {{"url", "ftp://x"}, {"x", 1}, {"y", 2}, {"w", 3}, {"h", 4}}, false, "esquema nao permitido: ftp"},
      {"pagina_navegar", {{"id", 99}, {"url", "ftp://x/"}}, false, "esquema nao permitido: ftp"},
      {"pagina_navegar", {{"id", 99}, {"url", "https://x/"}}, false, "pagina 99 nao existe"},
      {"pagina_focar", {{"id", 7}}, false, "pagina 7 nao existe"},
      {"pagina_bounds", {{"id", 7}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}, {"zoom", 1}, {"visivel", true}}, false, "pagina nao existe"},
      {"pagina_fechar", {{"id", 7}}, true, nullptr},
      {"pagina_cdp", {{"id", 99}, {"metodo", "Runtime.evaluate"}, {"params", json::object()}}, false, "metodo nao permitido: Runtime.evaluate"},
      {"pagina_cdp", {{"id", 99}, {"metodo", "dom.enable"}, {"params", json::object()}}, false, "metodo nao permitido: dom.enable"},
      {"pagina_cdp", {{"id", 1}, {"metodo", "DOM.getDocument"}, {"params", {{"depth", 3}}}}, true, {{"root", {{"nodeId", 1}}}}},
      {"pagina_eval", {{"id", 1}, {"js", "1"}}, true, "\"abc\""},
      {"pagina_print", {{"id", 7}}, false, "pagina 7 nao existe"},
  };
  for (const auto& c : casos) {
    const auto r = chamar(app, c.nome, c.args);
    EXPECT_EQ(r.ok, c.ok) << c.nome << " " << r.valor;
    EXPECT_EQ(r.valor, c.valor) << c.nome;
  }
  // The fake's list of calls is guarded by this lock.
  std::lock_guard l(app.paginas_.trava);
  // The address arrives normalised, and the sizes 0 and -5 have been raised to 1.
  EXPECT_EQ(app.paginas_.chamadas.front(), "criar https://a.example/ 1.000000x1.000000");
  for (const auto& ch : app.paginas_.chamadas) EXPECT_EQ(ch.find("ftp"), std::string::npos) << ch;
  EXPECT_NE(std::find(app.paginas_.chamadas.begin(), app.paginas_.chamadas.end(), "cdp DOM.getDocument {\"depth\":3} 1"),
            app.paginas_.chamadas.end());
}

TEST(PaginasComandos, ZoomLimitadoEPrintRegiaoNuncaRejeita) {
  teste::AppFalsa app;
  // Moves the fake's counter past 1 in place of a pagina_criar call, so the recorded calls begin
  // with the two placements.
  app.paginas_.proximo = 2;
  chamar(app, "pagina_bounds", {{"id", 1}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}, {"zoom", 10}, {"visivel", true}});
  chamar(app, "pagina_bounds", {{"id", 1}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}, {"zoom", 0}, {"visivel", true}});
  // Zoom is held between 0.1 and 5: 10 becomes 5, and 0 becomes 0.1.
  EXPECT_EQ(app.paginas_.chamadas[0], "posicionar 1 5.000000");
  EXPECT_EQ(app.paginas_.chamadas[1], "posicionar 1 0.100000");
  // An empty capture gives null, not a rejection.
  auto r = chamar(app, "print_regiao", {{"x", 0}, {"y", 0}, {"w", 10}, {"h", 10}});
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.valor.is_null());
  app.paginas_.imagem = imagem(100, 50);
  r = chamar(app, "print_regiao", {{"x", 0}, {"y", 0}, {"w", 10}, {"h", 10}});
  ASSERT_TRUE(r.valor.is_string());
  // rfind with position 0 can match at the start alone, so this tests for the prefix.
  EXPECT_EQ(r.valor.get<std::string>().rfind("data:image/jpeg;base64,", 0), 0u);
}

}  // namespace

// espera takes the time since the last placement and gives what is left of the interval, never
// below zero: 16 - 5 = 11, and 40 gives 0. aplicado takes how late a placement was, in
// milliseconds, and adapts the interval.
TEST(PaginasRitmo, UmQuadroEnquantoEmDiaEMaisEspacoEnquantoAtrasa) {
  paginas::Ritmo r;
  EXPECT_EQ(r.espera(0), 16);
  EXPECT_EQ(r.espera(5), 11);
  EXPECT_EQ(r.espera(40), 0);  // idle long enough: at once
  // Placements that keep running late space out, up to a bound...
  for (int i = 0; i < 50; ++i) r.aplicado(40);
  // Fifty rounds give the interval time to settle, so the checks name its bounds and do not depend
  // on how far one call moves it.
  EXPECT_GT(r.intervalo(), 60);
  for (int i = 0; i < 50; ++i) r.aplicado(1000);
  EXPECT_EQ(r.intervalo(), paginas::Ritmo::MAXIMO_MS);
  // ...and come back to one a frame once on time again.
  for (int i = 0; i < 50; ++i) r.aplicado(0);
  EXPECT_EQ(r.intervalo(), paginas::Ritmo::QUADRO_MS);
  r.aplicado(-5);  // early is on time
  EXPECT_EQ(r.intervalo(), paginas::Ritmo::QUADRO_MS);
}
