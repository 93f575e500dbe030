/*
 * Decides what pages may load and open, turns captures into Base64 JPEG text, and works out the
 * size, position and pacing of page placements. Every URL rule parses through the same strict
 * helper. For a region screenshot, recorte_regiao gives a rectangle within the capture, recortar
 * copies it out and print_jpeg shrinks and encodes an image. colocacao_desenhavel takes its limits
 * from lado_maximo and lado_cortada, which depend on the window's scale. Only Ritmo keeps state
 * between calls: aplicado records lateness, and espera answers from the interval it set.
 */
#include "paginas.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "hub.h"
#include "texto.h"

namespace paginas {
namespace {

std::string esquema_de(const QUrl& u) { return u.scheme().toLower().toStdString(); }

// The size is passed because a string_view need not end in a null. StrictMode makes malformed
// input an invalid URL instead of having Qt repair it.
QUrl analisar(std::string_view url) { return QUrl(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::StrictMode); }

bool http_ou_https(const std::string& esquema) { return esquema == "http" || esquema == "https"; }

// One pass of the triangle (tent) filter along one axis, with its support
// widened by the reduction ratio. The first pass reads the bytes as they are:
// a page's grab may be 16384 px square, four times its size as floats.
template <typename T>
std::vector<float> reduzir(const std::vector<T>& origem, std::uint32_t largura, std::uint32_t altura,
                           std::uint32_t nova, bool horizontal) {
  const std::uint32_t n_origem = horizontal ? largura : altura;
  const std::uint32_t outro = horizontal ? altura : largura;
  // Source pixels per output pixel: 1440 reduced to 720 gives 2, so the tent reaches 2 pixels to
  // either side.
  const double razao = static_cast<double>(n_origem) / nova;
  const double suporte = std::max(1.0, razao);
  std::vector<float> destino(static_cast<std::size_t>(nova) * outro * 4, 0.f);
  for (std::uint32_t d = 0; d < nova; ++d) {
    // Maps pixel centres, not edges. At ratio 2, output 0 is centred at 0.5, between source pixels
    // 0 and 1; pixels 0 to 2 then weigh 0.75, 0.75 and 0.25, and pixel 3 drops out.
    const double centro = (d + 0.5) * razao - 0.5;
    const long ini = std::max(0L, static_cast<long>(std::floor(centro - suporte)));
    const long fim = std::min(static_cast<long>(n_origem) - 1, static_cast<long>(std::ceil(centro + suporte)));
    std::vector<std::pair<long, double>> pesos;
    double soma = 0;
    for (long s = ini; s <= fim; ++s) {
      const double p = std::max(0.0, 1.0 - std::abs(s - centro) / suporte);
      if (p > 0) pesos.emplace_back(s, p), soma += p;
    }
    // Keeps the division by soma defined: without any weight, the nearest source pixel counts
    // alone.
    if (soma == 0) pesos = {{std::clamp(static_cast<long>(std::lround(centro)), 0L, static_cast<long>(n_origem) - 1), 1.0}}, soma = 1;
    for (std::uint32_t o = 0; o < outro; ++o) {
      float acc[4] = {0, 0, 0, 0};
      for (const auto& [s, p] : pesos) {
        const std::size_t i = horizontal ? (static_cast<std::size_t>(o) * largura + s) * 4
                                         : (static_cast<std::size_t>(s) * largura + o) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += static_cast<float>(origem[i + c] * p);
      }
      // The horizontal pass writes rows of nova pixels, while the vertical one keeps the row
      // length largura.
      const std::size_t j = horizontal ? (static_cast<std::size_t>(o) * nova + d) * 4
                                       : (static_cast<std::size_t>(d) * largura + o) * 4;
      // Dividing by the weights actually used keeps the brightness at the borders, where the tent
      // is cut off.
      for (int c = 0; c < 4; ++c) destino[j + c] = static_cast<float>(acc[c] / soma);
    }
  }
  return destino;
}

std::uint32_t saturar(double v) {
  // The negated test also sends NaN to 0. Converting a double outside the target's range would be
  // undefined, hence both limits.
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(v);
}

}  // namespace

std::string texto_nao_existe(std::uint32_t id) { return "pagina " + std::to_string(id) + " nao existe"; }

lib::Resultado<UrlValidada> validar_url(std::string_view texto) {
  const std::string limpo = texto::aparar(texto);
  const QUrl u = analisar(limpo);
  if (!u.isValid()) return lib::falha("url invalida: " + u.errorString().toStdString());
  // Text without a scheme, such as "exemplo.com", parses as a valid relative URL and has to be
  // refused separately.
  if (u.isRelative()) return lib::falha("url invalida: relative URL without a base");
  const std::string esquema = esquema_de(u);
  if (http_ou_https(esquema)) {
    if (u.host().isEmpty()) return lib::falha("url invalida: empty host");
    QUrl n = u;
    if (n.path().isEmpty()) n.setPath(QStringLiteral("/"));
    return UrlValidada{n.toString(QUrl::FullyEncoded).toStdString(), esquema};
  }
  // Compares the whole URL, so "about:blank#x" and other about pages are refused.
  if (u.toString(QUrl::FullyEncoded) == QLatin1String("about:blank")) return UrlValidada{"about:blank", "about"};
  return lib::falha("esquema nao permitido: " + esquema);
}

Decisao ao_navegar(bool hub, std::string_view url) {
  const QUrl u = analisar(url);
  const std::string esquema = esquema_de(u);
  if (!hub) {
    const bool ok = http_ou_https(esquema) || esquema == "blob" || esquema == "data" || esquema == "about";
    return {ok, std::nullopt};
  }
  // A hub page stays on the hub: other sites open elsewhere in the panel.
  if (hub::mesma_origem(url)) return {true, std::nullopt};
  if (u.toString(QUrl::FullyEncoded) == QLatin1String("about:blank")) return {true, std::nullopt};
  // The navigation is refused here, and the URL is handed back as it came for the caller to pass
  // on.
  if (http_ou_https(esquema)) return {false, std::string(url)};
  return {false, std::nullopt};
}

std::optional<std::string> ao_abrir_janela(std::string_view url) {
  if (http_ou_https(esquema_de(analisar(url)))) return std::string(url);
  return std::nullopt;
}

std::string evento(std::uint32_t id, std::string_view tipo, std::optional<std::string_view> url,
                   std::optional<std::string_view> titulo) {
  // ordered_json keeps insertion order, so these assignments fix the key order. An absent url or
  // titulo leaves its key out instead of writing null.
  nlohmann::ordered_json e;
  e["id"] = id;
  e["tipo"] = tipo;
  if (url) e["url"] = *url;
  if (titulo) e["titulo"] = *titulo;
  // Page titles may hold ill-formed UTF-8, on which dump would throw by default.
  return e.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

lib::Resultado<std::string> print_jpeg(Imagem img) {
  if (img.largura == 0 || img.altura == 0) return lib::falha("print vazio");
  std::uint32_t largura = img.largura, altura = img.altura;
  QImage rgb;
  if (largura > 720) {
    // Computed in 64 bits, since the product can exceed 32. The result rounds down: 1440 by 901
    // becomes 720 by 450, and 5000 by 3 would become 0, so it is raised to 1.
    std::uint64_t nova_altura = static_cast<std::uint64_t>(altura) * 720 / largura;
    if (nova_altura == 0) nova_altura = 1;
    std::vector<float> f = reduzir(img.rgba, largura, altura, 720, true);
    img.rgba = {};
    largura = 720;
    // Must run while altura is still the source height. Only an image one row high skips this
    // pass.
    if (nova_altura != altura) f = reduzir(f, largura, altura, static_cast<std::uint32_t>(nova_altura), false);
    altura = static_cast<std::uint32_t>(nova_altura);
    rgb = QImage(static_cast<int>(largura), static_cast<int>(altura), QImage::Format_RGB888);
    for (std::uint32_t y = 0; y < altura; ++y) {
      uchar* linha = rgb.scanLine(static_cast<int>(y));
      for (std::uint32_t x = 0; x < largura; ++x)
        for (int c = 0; c < 3; ++c)
          linha[x * 3 + c] = static_cast<uchar>(std::clamp(std::lround(f[(static_cast<std::size_t>(y) * largura + x) * 4 + c]), 0L, 255L));
    }
  } else {
    rgb = QImage(static_cast<int>(largura), static_cast<int>(altura), QImage::Format_RGB888);
    for (std::uint32_t y = 0; y < altura; ++y) {
      // Rows are fetched one by one because QImage pads each to a multiple of 4 bytes: 5 pixels
      // take 15 bytes but occupy 16.
      uchar* linha = rgb.scanLine(static_cast<int>(y));
      const std::uint8_t* o = img.rgba.data() + static_cast<std::size_t>(y) * largura * 4;
      for (std::uint32_t x = 0; x < largura; ++x)
        for (int c = 0; c < 3; ++c) linha[x * 3 + c] = o[x * 4 + c];  // alpha dropped, not blended
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // The format is named because a buffer has no file extension to infer it from.
  QImageWriter escritor(&buffer, "jpeg");
  escritor.setQuality(60);
  if (!escritor.write(rgb)) return lib::falha(escritor.errorString().toStdString());
  return bytes.toBase64().toStdString();
}

Recorte recorte_regiao(double x, double y, double w, double h, double escala, std::uint32_t largura,
                       std::uint32_t altura) {
  // Scales logical units to capture pixels. With scale 1.25 and a capture 1000 wide, x 700 and w
  // 200 become 875 and 250, and the width is then cut to the 125 left.
  const auto px = [&](double v) { return saturar(std::round(v * escala)); };
  const std::uint32_t X = px(x), Y = px(y), Wr = px(w), Hr = px(h);
  Recorte r;
  // Holding the origin on the last pixel leaves at least one to crop. The zero test stops largura
  // - 1 from wrapping around; an empty capture gives an empty rectangle.
  r.x = largura == 0 ? 0 : std::min(X, largura - 1);
  r.y = altura == 0 ? 0 : std::min(Y, altura - 1);
  r.largura = std::min(largura - r.x, std::max(Wr, 1u));
  r.altura = std::min(altura - r.y, std::max(Hr, 1u));
  return r;
}

// The rectangle must lie inside img, as recorte_regiao ensures when given the same dimensions.
Imagem recortar(const Imagem& img, const Recorte& r) {
  Imagem out;
  out.largura = r.largura;
  out.altura = r.altura;
  out.rgba.resize(static_cast<std::size_t>(r.largura) * r.altura * 4);
  for (std::uint32_t y = 0; y < r.altura; ++y)
    std::copy_n(img.rgba.data() + ((static_cast<std::size_t>(r.y) + y) * img.largura + r.x) * 4,
                static_cast<std::size_t>(r.largura) * 4, out.rgba.data() + static_cast<std::size_t>(y) * r.largura * 4);
  return out;
}

namespace {
double escala_valida(double escala) { return std::isfinite(escala) ? std::clamp(escala, 1.0, ESCALA_MAXIMA) : 1.0; }
}  // namespace

int lado_maximo(double escala) {
  // Scales 1 and 2 give 8192; at 3 the device limit takes over, with 16384 / 3 rounded down to
  // 5461.
  return std::min(LADO_MAXIMO, static_cast<int>(std::floor(LADO_DISPOSITIVO / escala_valida(escala))));
}

int lado_cortada(double escala) {
  // Keeps the side within LADO_MAXIMO device pixels: 8192 at scale 1, 4096 at scale 2.
  return std::min(lado_maximo(escala), static_cast<int>(std::floor(LADO_MAXIMO / escala_valida(escala))));
}

Desenhavel colocacao_desenhavel(Retangulo r, bool visivel, double escala) {
  const int maximo = lado_maximo(escala);
  // Rounded half up, as the placements always were; clamped first, so that
  // the conversion to int is defined for any double.
  const auto inteiro = [](double v, double minimo, double maximo) {
    return static_cast<int>(std::floor(std::clamp(v, minimo, maximo) + 0.5));
  };
  // Tested apart from the cut, because a width of minus infinity clamps to 1 and would otherwise
  // pass as an ordinary side.
  const bool finitos = std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h);
  Desenhavel c;
  // A position only moves the page, at worst further off screen.
  c.x = std::isnan(r.x) ? 0 : inteiro(r.x, -POSICAO_MAXIMA, POSICAO_MAXIMA);
  c.y = std::isnan(r.y) ? 0 : inteiro(r.y, -POSICAO_MAXIMA, POSICAO_MAXIMA);
  // A side past the largest, or no number at all, is cut.
  const auto lado = [&](double v) { return std::isnan(v) ? maximo + 1 : inteiro(v, 1, maximo + 1); };
  // lado stops at maximo + 1, just enough to mark a side as too large. At scale 3 a side of 6000
  // becomes 5462, exceeds 5461 and is cut to 2730.
  c.largura = lado(r.w);
  c.altura = lado(r.h);
  c.cortada = c.largura > maximo || c.altura > maximo;
  if (c.cortada) {
    const int cortada = lado_cortada(escala);
    // Each side only shrinks, so a short side beside an oversized one keeps its length.
    c.largura = std::min(c.largura, cortada);
    c.altura = std::min(c.altura, cortada);
  }
  c.visivel = visivel && finitos && !c.cortada;
  return c;
}

// With an interval of 16, 10 ms after the last placement leaves 6; once the interval has passed
// the answer is 0.
std::int64_t Ritmo::espera(std::int64_t passado) const { return std::max<std::int64_t>(0, intervalo_ - passado); }

void Ritmo::aplicado(std::int64_t atraso) {
  // Smoothed, so one slow frame does not halve the rate for long.
  atraso_ = 0.75 * atraso_ + 0.25 * static_cast<double>(std::max<std::int64_t>(0, atraso));
  // Twice the smoothed lateness is added to one frame. From a fresh start, 40 ms late gives an
  // average of 10 and an interval of 36; a punctual placement next brings them to 7.5 and 31.
  intervalo_ = std::clamp<std::int64_t>(QUADRO_MS + std::llround(2 * atraso_), QUADRO_MS, MAXIMO_MS);
}

bool metodo_permitido(std::string_view m) {
  static constexpr std::string_view LISTA[] = {
      "DOM.enable",           "CSS.enable",          "Overlay.enable",         "DOM.getDocument",
      "DOM.describeNode",     "Overlay.highlightNode", "Overlay.hideHighlight", "DOM.getNodeForLocation",
      "CSS.getComputedStyleForNode", "DOM.pushNodesByBackendIdsToFrontend"};
  // Matches the full name, case included, so allowing one method of a domain does not admit its
  // others.
  return std::find(std::begin(LISTA), std::end(LISTA), m) != std::end(LISTA);
}

}  // namespace paginas
