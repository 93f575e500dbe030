#pragma once
// Site pages: the native page webviews laid over the interface. The rules
// (which URLs a page may load, what a navigation becomes, the page events and
// screenshots) are plain functions; the webviews themselves live behind
// `paginas::Paginas`, which the program implements on the engine and tests fake.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "resultado.h"

namespace paginas {

// A URL that a page may be sent to, in its normalised form.
struct UrlValidada {
  std::string texto;
  std::string esquema;
};

// Trims, parses and accepts http, https and exactly "about:blank"; else the
// error text ("url invalida: {}", "esquema nao permitido: {}").
lib::Resultado<UrlValidada> validar_url(std::string_view texto);

// What a navigation of a page becomes.
struct Decisao {
  bool permitir = false;
  std::optional<std::string> nova_janela;  // URL to send as "nova-janela"
};
Decisao ao_navegar(bool hub, std::string_view url);
// New windows never open; an http(s) one is told to the interface.
std::optional<std::string> ao_abrir_janela(std::string_view url);

// The payload of the "pagina" event, keys in the order id, tipo, url, titulo.
std::string evento(std::uint32_t id, std::string_view tipo, std::optional<std::string_view> url = std::nullopt,
                   std::optional<std::string_view> titulo = std::nullopt);

// An 8-bit RGBA image, rows top to bottom.
struct Imagem {
  std::uint32_t largura = 0;
  std::uint32_t altura = 0;
  std::vector<std::uint8_t> rgba;
};

// At most 720 px wide (triangle filter), alpha dropped, JPEG quality 60, Base64.
lib::Resultado<std::string> print_jpeg(Imagem imagem);

// The rectangle of a capture that `print_regiao` crops, in capture pixels.
struct Recorte {
  std::uint32_t x, y, largura, altura;
};
Recorte recorte_regiao(double x, double y, double w, double h, double escala, std::uint32_t largura,
                       std::uint32_t altura);
Imagem recortar(const Imagem& imagem, const Recorte& r);

// The DevTools-protocol methods the inspector may call.
bool metodo_permitido(std::string_view metodo);

inline constexpr int PORTA_DEVTOOLS_PAGINAS = 9222;

struct Retangulo {
  double x = 0, y = 0, w = 1, h = 1;
  bool operator==(const Retangulo&) const = default;
};

// The engine draws a page into one texture of the page's size in device
// pixels, and past the graphics driver's largest (16384 with Mesa's software
// renderer) it cannot: it fails, and a far larger page takes the whole
// program down. The interface sends whatever size its element has on screen
// (a huge window, a deep zoom), in logical pixels.
inline constexpr int LADO_MAXIMO = 8192;           // above the largest screens
inline constexpr int LADO_DISPOSITIVO = 16384;     // the engine's largest texture side
inline constexpr int POSICAO_MAXIMA = 1 << 24;     // far inside int on either side
inline constexpr double ESCALA_MAXIMA = 64;

// The largest side a page may have, in logical pixels, at `escala` device
// pixels to one (the window's scale; one that is no number counts as 1).
int lado_maximo(double escala);
// The side a page cut to size is laid out at: it does not show, only its
// screenshot does, and every frame and capture of it costs its area in device
// pixels, so it costs no more at a larger scale than at scale 1.
int lado_cortada(double escala);

// What the engine is given for a page placed at `r`.
struct Desenhavel {
  int x = 0, y = 0, largura = 1, altura = 1;
  bool visivel = false;
  // A side was past lado_maximo (or was no number), and cut to lado_cortada:
  // the page is laid out
  // at another size than its element, so it is not shown; the interface
  // shows the page's last screenshot over the element instead.
  bool cortada = false;
  bool operator==(const Desenhavel&) const = default;
};
// Sides within [1, lado_maximo(escala)], the position within ±POSICAO_MAXIMA,
// all rounded to whole pixels; shown only when asked to, with every number of
// `r` finite and no side cut.
Desenhavel colocacao_desenhavel(Retangulo r, bool visivel, double escala = 1);

// Paces page placements: at most one a frame, and fewer while they run late.
// Each placement makes the engine lay the page out and paint it again on the
// main thread, so when every page moves on every frame of a zoom the thread
// falls behind; spacing the placements lets it catch up, and the newest
// rectangle of each page is applied at the next one.
class Ritmo {
 public:
  static constexpr std::int64_t QUADRO_MS = 16;
  static constexpr std::int64_t MAXIMO_MS = 100;
  // How long from now the next placement is due, `passado` ms after the last.
  std::int64_t espera(std::int64_t passado) const;
  // A placement ran `atraso` ms after it was due.
  void aplicado(std::int64_t atraso);
  std::int64_t intervalo() const { return intervalo_; }

 private:
  double atraso_ = 0;
  std::int64_t intervalo_ = QUADRO_MS;
};

// The engine's page webviews. Every call is made on the main thread, which
// runs the engine; what the engine gives later reaches its callback once, on
// the main thread.
class Paginas {
 public:
  template <class T>
  using Retorno = std::function<void(lib::Resultado<T>)>;

  virtual ~Paginas() = default;
  // Creates a page hidden at the rectangle and sends it to the URL: the new id,
  // or the error text (the id is used up all the same).
  virtual lib::Resultado<std::uint32_t> criar(const UrlValidada& url, Retangulo r) = 0;
  // Takes the page's newest placement and answers at once; placements are
  // applied paced (`Ritmo`), the newest of each page winning, and a page's
  // next size only once it has laid itself out at the last one. "pagina nao
  // existe" when the id is unknown.
  virtual lib::Resultado<> posicionar(std::uint32_t id, Retangulo r, double zoom, bool visivel) = 0;
  // "pagina {} nao existe" when the id is unknown (these three).
  virtual lib::Resultado<> focar(std::uint32_t id) = 0;
  virtual lib::Resultado<> recarregar(std::uint32_t id) = 0;
  virtual lib::Resultado<> navegar(std::uint32_t id, const UrlValidada& url) = 0;
  // Nothing happens for an unknown id.
  virtual void fechar(std::uint32_t id) = 0;
  // What is on screen of the page, or of `ui`.
  virtual lib::Resultado<Imagem> capturar(std::uint32_t id) = 0;
  virtual lib::Resultado<Imagem> capturar_ui() = 0;
  virtual double escala() = 0;
  // The engine's JSON text of the script's value within 10 s, or the error text.
  virtual void avaliar(std::uint32_t id, const std::string& js, Retorno<std::string> feito) = 0;
  // A DevTools-protocol reply (JSON text) within 10 s, or the error text.
  virtual void cdp(std::uint32_t id, const std::string& metodo, const std::string& params,
                   Retorno<std::string> feito) = 0;
  virtual lib::Resultado<> devtools(std::uint32_t id, bool abrir) = 0;
};

std::string texto_nao_existe(std::uint32_t id);

}  // namespace paginas
