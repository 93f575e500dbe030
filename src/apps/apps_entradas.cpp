// App entries, targets and folders of the settings.

#include <cmath>

#include "apps.h"
#include "campos.h"
#include "dados.h"

namespace apps {
namespace {

using campos::membro;
using campos::texto_nao_vazio;

// Spelled out as ASCII ranges, so the locale cannot let other letters through.
bool letra_ou_digito(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

Resultado<Achado> buscar(std::string_view id) {
  json arvore = dados::ler_config();
  const json* lista = membro(arvore, "apps");
  const json* entrada = lista ? membro(*lista, id) : nullptr;
  if (!entrada || !entrada->is_object()) return lib::falha("app " + std::string(id) + " nao esta no apps.yml");
  // `entrada` points into `arvore`, so the entry is copied before the tree is moved away.
  json copia = *entrada;
  return Achado{std::string(id), std::move(arvore), std::move(copia)};
}

std::optional<std::uint16_t> porta(const json& entrada) {
  const json* v = membro(entrada, "port");
  if (!v) return std::nullopt;
  // Unsigned comes first because is_number_integer is also true for unsigned values. 8080 is taken
  // here; -1 reaches the signed branch and gives none.
  if (v->is_number_unsigned()) {
    const auto n = v->get<std::uint64_t>();
    if (n <= 65535) return static_cast<std::uint16_t>(n);
  } else if (v->is_number_integer()) {
    const auto n = v->get<std::int64_t>();
    if (n >= 0 && n <= 65535) return static_cast<std::uint16_t>(n);
  } else if (v->is_number_float()) {
    const double d = v->get<double>();
    // 8080.0 counts as port 8080, 8080.5 gives none. The range is tested before the cast, which is
    // undefined for a value that does not fit.
    if (d >= 0 && d <= 65535 && std::floor(d) == d) return static_cast<std::uint16_t>(d);
  }
  return std::nullopt;
}

json alvo(const Achado& app) {
  const std::string nome = texto_nao_vazio(app.entrada, "target").value_or("local");
  const json* alvos = membro(app.arvore, "targets");
  const json* a = alvos ? membro(*alvos, nome) : nullptr;
  if (a && a->is_object()) return *a;
  return json{{"kind", "local"}};
}

bool nome_valido(std::string_view nome) {
  // A leading "-" is refused too, since ssh would read such a name as an option.
  if (nome.empty() || !letra_ou_digito(nome[0])) return false;
  for (char c : nome)
    if (!letra_ou_digito(c) && c != '.' && c != '-' && c != '_') return false;
  return true;
}

std::optional<std::string> destino_ssh(const json& alvo) {
  const json* host = membro(alvo, "host");
  if (!host || !host->is_string()) return std::nullopt;
  const auto& h = host->get_ref<const std::string&>();
  if (!nome_valido(h)) return std::nullopt;
  const json* user = membro(alvo, "user");
  // A missing or non-text user leaves the host alone, but a text that breaks the rule, even an
  // empty one, rejects the whole destination. Host "srv1" with user "deploy" gives "deploy@srv1".
  if (!user || !user->is_string()) return h;
  const auto& u = user->get_ref<const std::string&>();
  if (!nome_valido(u)) return std::nullopt;
  return u + "@" + h;
}

std::filesystem::path pasta_store(const json& arvore) {
  const json* store = membro(arvore, "store");
  const std::filesystem::path texto = store && store->is_string() ? store->get<std::string>() : "store";
  if (texto.is_absolute()) return texto;
  return dados::pasta() / texto;
}

std::filesystem::path pasta_app(const Achado& app) {
  // Joining with an absolute `dir` drops the store: "/opt/x" stays "/opt/x", so the app folder may
  // lie outside the store.
  return pasta_store(app.arvore) / texto_nao_vazio(app.entrada, "dir").value_or(app.id);
}

}  // namespace apps
