#pragma once
// Site pages: the native page webviews laid over the interface. The rules
// (which URLs a page may load, what a navigation becomes, the page events and
// screenshots) are plain functions; the webviews themselves live behind
// `paginas::Paginas`, which the program implements on the engine and tests fake.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace paginas {

// A URL that a page may be sent to, in its normalised form.
struct UrlValidada {
  std::string texto;
  std::string esquema;
};

// Trims, parses and accepts http, https and exactly "about:blank"; else the
// error text ("url invalida: {}", "esquema nao permitido: {}").
std::variant<UrlValidada, std::string> validar_url(std::string_view texto);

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
std::variant<std::string, std::string> print_jpeg(Imagem imagem);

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
};

// The engine's page webviews. Every call may come from any thread; the
// implementation does the work on the main thread and waits for it.
class Paginas {
 public:
  virtual ~Paginas() = default;
  // Creates a page hidden at the rectangle and sends it to the URL: the new id,
  // or the error text (the id is used up all the same).
  virtual std::variant<std::uint32_t, std::string> criar(const UrlValidada& url, Retangulo r) = 0;
  // "pagina nao existe" when the id is unknown.
  virtual std::optional<std::string> posicionar(std::uint32_t id, Retangulo r, double zoom, bool visivel) = 0;
  // "pagina {} nao existe" when the id is unknown (these three).
  virtual std::optional<std::string> focar(std::uint32_t id) = 0;
  virtual std::optional<std::string> recarregar(std::uint32_t id) = 0;
  virtual std::optional<std::string> navegar(std::uint32_t id, const UrlValidada& url) = 0;
  // Nothing happens for an unknown id.
  virtual void fechar(std::uint32_t id) = 0;
  // A screenshot within 8 s, or the error text.
  virtual std::variant<Imagem, std::string> capturar(std::uint32_t id) = 0;
  virtual std::variant<Imagem, std::string> capturar_ui() = 0;
  virtual double escala() = 0;
  // The engine's JSON text of the script's value within 10 s, or the error text.
  virtual std::variant<std::string, std::string> avaliar(std::uint32_t id, const std::string& js) = 0;
  // A DevTools-protocol reply (JSON text) within 10 s, or the error text.
  virtual std::variant<std::string, std::string> cdp(std::uint32_t id, const std::string& metodo,
                                                     const std::string& params) = 0;
  virtual std::optional<std::string> devtools(std::uint32_t id, bool abrir) = 0;
};

std::string texto_nao_existe(std::uint32_t id);

}  // namespace paginas
