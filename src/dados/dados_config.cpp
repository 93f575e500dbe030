// The settings (apps.yml) and the launcher preferences built on them.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>

#include "dados.h"
#include "pastas.h"
#include "texto.h"

namespace dados {

std::optional<std::string> ler_texto(const std::filesystem::path& caminho) {
  auto bytes = ler_bytes(caminho);
  if (!bytes || !texto::utf8_valido(*bytes)) return std::nullopt;
  return bytes;
}

json config_padrao() {
  return {{"cols", std::uint64_t{6}}, {"rows", std::uint64_t{3}}, {"unit", std::uint64_t{96}},
          {"gap", std::uint64_t{14}}, {"tiles", json::array()}};
}

json ler_config() {
  namespace fs = std::filesystem;
  const fs::path candidato = pasta() / "apps.yml";
  fs::path arquivo;
  std::error_code ec;
  // Any entry at that name (a folder too) is the user's: an unusable one gives
  // the default tree rather than the shipped copy.
  if (fs::exists(fs::status(candidato, ec))) {
    arquivo = candidato;
  } else if (const auto recursos = plataforma::pasta_recursos()) {
    arquivo = *recursos / "apps.yml";
  } else {
    return config_padrao();
  }
  const auto bytes = ler_texto(arquivo);
  if (!bytes) return config_padrao();
  auto arvore = yaml_para_json(*bytes);
  if (!arvore || !arvore->is_object()) return config_padrao();
  return std::move(*arvore);
}

json preferencias() {
  json arvore = ler_config();
  if (const auto salvas = ler_json(pasta() / "launcher.json"); salvas && salvas->is_object()) {
    for (const char* nome : {"tiles", "hiddenSessions", "hiddenApps"}) {
      const auto it = salvas->find(nome);
      if (it != salvas->end() && it->is_array()) arvore[nome] = *it;
    }
    if (const auto tema = salvas->find("theme"); tema != salvas->end() && tema->is_string())
      arvore["launcherTheme"] = *tema;
  }
  // Tiles reach the interface as a save would keep them, whichever file
  // gave them: a hand-edited or damaged one must not empty the launcher.
  if (const auto it = arvore.find("tiles"); it != arvore.end() && it->is_array()) *it = sanear_blocos(*it);
  // The interface never sees the secrets.
  for (const char* secao : {"hub", "brain"}) {
    const auto it = arvore.find(secao);
    if (it != arvore.end() && it->is_object()) it->erase("token");
  }
  return arvore;
}

}  // namespace dados
