// Commands on apps and local processes.

#include "app.h"
#include "campos.h"
#include "texto.h"
#include "apps.h"
#include "dados.h"
#include "hub.h"
#include "locais.h"
#include "ponte.h"
#include "rede.h"

namespace ponte {

Resposta app_parar(App& app, const Args& a) { return Resposta::ok(apps::parar(app.processos(), a.texto("id"))); }

Resposta porta_responde(App&, const Args& a) {
  return Resposta::ok(rede::porta_responde(a.porta("porta"), apps::limites().tentativa));
}

Resposta app_executar(App&, const Args& a) {
  return Resposta::de(apps::executar(a.texto("id")), {{"code", 0}, {"out", ""}});
}

Resposta app_preparar(App&, const Args& a) {
  // Two failures are told apart: an error result rejects the command, while a preparation that ran
  // without success is a normal answer with ok false and its output.
  const auto r = apps::preparar(a.texto("id"));
  if (!r) return Resposta::erro(r.erro());
  if (r->ok) return Resposta::ok({{"ok", true}});
  return Resposta::ok({{"ok", false}, {"out", r->out}});
}

Resposta app_subir(App& app, const Args& a) {
  const auto r = apps::subir(app.processos(), a.texto("id"));
  if (!r) return Resposta::erro(r.erro());
  return Resposta::ok({{"id", *r}});
}

Resposta app_esperar(App& app, const Args& a) {
  std::optional<plataforma::Filho> servidor;
  // With no "registro", or one that is not found, servidor stays empty and the wait below gets a
  // null process.
  if (const auto registro = a.texto_opcional("registro")) servidor = app.processos().achar(*registro);
  int encerrado = -1;
  const auto r = apps::esperar(a.texto("id"), servidor ? &*servidor : nullptr, &encerrado);
  if (!r) return Resposta::erro(r.erro());
  // The exit value is reported only when the app did not come up and its known process has ended;
  // a plain timeout answers up false alone. The -1 stays if the wait stored nothing.
  if (!*r && servidor && servidor->terminou()) return Resposta::ok({{"up", false}, {"encerrado", encerrado}});
  return Resposta::ok({{"up", *r}});
}

Resposta app_logo(App&, const Args& a) {
  const auto arvore = dados::ler_config();
  const auto lista = arvore.find("apps");
  if (lista == arvore.end() || !lista->is_object()) return Resposta::ok();
  const auto entrada = lista->find(a.texto("id"));
  if (entrada == lista->end() || !entrada->is_object()) return Resposta::ok();
  const auto logo = entrada->find("logo");
  if (logo == entrada->end() || !logo->is_string()) return Resposta::ok();
  // No limit is passed, so the default of 32 MiB applies here, unlike the smaller bound for icons.
  const auto url = imagem_data_url(logo->get<std::string>());
  return url ? Resposta::ok(*url) : Resposta::ok();
}

namespace {

constexpr std::uintmax_t MAIOR_ICONE = 2 * 1024 * 1024;

// A local file named by an icon value: an absolute path or a file URL.
std::optional<std::filesystem::path> arquivo_de_icone(const json* valor) {
  if (!valor || !valor->is_string()) return std::nullopt;
  std::string t = texto::aparar(valor->get_ref<const std::string&>());
  if (texto::minusculas_ascii(t.substr(0, 7)) == "file://") {
    // "file://host/path" names no local file.
    auto caminho = texto::de_percentuais(t.substr(7));
    // An encoded zero byte ("%00") would end the path early in the system's C calls, so it is
    // refused after decoding.
    if (!caminho || caminho->find('\0') != std::string::npos) return std::nullopt;
    t = std::move(*caminho);
  }
  if (!t.starts_with("/")) return std::nullopt;
  return std::filesystem::path(t);
}

}  // namespace

// The page may not load file: images, and it names the app (and the tile
// whose icon it shows), never a path: the path comes from the settings or
// from the saved launcher tiles.
Resposta app_icone(App&, const Args& a) {
  const std::string id = a.texto("id");
  const json prefs = dados::preferencias();
  std::optional<std::filesystem::path> arquivo;
  if (const auto bloco = a.contagem_opcional("bloco")) {
    const json* tiles = campos::membro(prefs, "tiles");
    // The index is checked against the saved list, so with three tiles only 0 to 2 are looked up.
    if (tiles && tiles->is_array() && *bloco < tiles->size()) {
      const json& t = (*tiles)[*bloco];
      const json* app = campos::membro(t, "app");
      // The tile counts only if it belongs to the app asked for; an index left over from an older
      // arrangement falls through to the app's own icon.
      if (app && app->is_string() && app->get_ref<const std::string&>() == id) arquivo = arquivo_de_icone(campos::membro(t, "icon"));
    }
  }
  if (!arquivo) {
    const json* apps = campos::membro(prefs, "apps");
    const json* entrada = apps ? campos::membro(*apps, id) : nullptr;
    arquivo = arquivo_de_icone(entrada ? campos::membro(*entrada, "icon") : nullptr);
  }
  // The choice between tile and app is made on the path alone: a tile path that is well formed but
  // unreadable gives an empty answer, not the app's icon.
  if (!arquivo) return Resposta::ok();
  const auto url = imagem_data_url(*arquivo, MAIOR_ICONE);
  return url ? Resposta::ok(*url) : Resposta::ok();
}

Resposta worker_local_reiniciar(App& app, const Args&) {
  locais::reiniciar_worker(app.locais(), hub::config());
  return Resposta::ok(true);
}

}  // namespace ponte
