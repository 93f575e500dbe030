// The window layout file of the interface.

#include <cerrno>
#include <cstdio>

#include "dados.h"
#include "ponte.h"

namespace ponte {
namespace {

// A layout file that exists but cannot be read is moved aside before the
// interface can save over it, so what it held is never lost.
void guardar_ilegivel(const std::filesystem::path& arquivo) {
  std::error_code ec;
  if (!std::filesystem::exists(arquivo, ec)) return;
  std::string carimbo = dados::carimbo_utc();
  for (char& c : carimbo)
    if (c == ':') c = '-';
  const auto destino = arquivo.parent_path() / ("layout-ilegivel-" + carimbo + ".json");
  if (std::rename(arquivo.c_str(), destino.c_str()) == 0)
    dados::registrar("main", "layout-ilegivel", {{"guardado", destino.filename().string()}});
}

}  // namespace

Resposta layout_ler(App&, const Args&) {
  const auto arquivo = dados::pasta() / "layout.json";
  if (auto lido = dados::ler_json(arquivo)) return Resposta::ok(std::move(*lido));
  guardar_ilegivel(arquivo);
  // The first layout a new user sees: one window on a public video site.
  return Resposta::ok({{"windows",
                        {{{"x", 24}, {"y", 60}, {"w", 660}, {"h", 430}, {"t", "YouTube"},
                          {"u", "https://www.youtube.com/"}, {"s", "comum"}}}}});
}

Resposta layout_salvar(App&, const Args& a) {
  const std::string bytes = a.valor("dados").dump(2, ' ', false, lib::json::error_handler_t::replace);
  if (auto erro = dados::gravar_atomico(dados::pasta() / "layout.json", bytes)) return Resposta::erro(*erro);
  return Resposta::ok();
}

}  // namespace ponte
