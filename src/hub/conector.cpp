/*
 * Turns a panel that is connected to a remote hub into a storage device of that hub, and back.
 * Switching on loads the record, gets a pairing code and trades it for a device token unless the
 * record already holds a token for this hub, then saves and writes the pilot files. Calls share no
 * variables: state passes between them through the record file and the credential store. The
 * overloads without a config read the process settings, so hub::iniciar must have run first.
 */
#include "conector.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "dados.h"
#include "hub_ligacao.h"
#include "cofre.h"
#include "relogio.h"
#include "texto.h"
#include "variaveis.h"

namespace conector {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Counted in bytes, which equal characters here because nome_aparelho puts out ASCII alone.
constexpr std::size_t MAX_NOME = 40;
constexpr std::string_view LEIA = "Pasta descartavel do piloto do Lumeride (permissoes). Pode apagar.\n";

fs::path arquivo() { return dados::pasta() / "conector.json"; }

// A missing member, another type and an empty string all give none, so the null that salvar writes
// for an absent id or hub reads back as absent.
std::optional<std::string> texto_nao_vazio(const json& j, const char* chave) {
  const auto it = j.find(chave);
  if (it == j.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

json ou_null(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

// The reason given when the hub gives no pairing code.
std::string motivo_sem_codigo(const json& resposta) {
  // at() throws on a missing member; it holds here because the answers built by hub::pedir carry
  // both "code" and "data". The hub's own "err" inside data comes first, then the one pedir adds,
  // then the bare status, such as "403".
  const json& data = resposta.at("data");
  if (data.is_object())
    if (const auto e = data.find("err"); e != data.end() && e->is_string()) return e->get<std::string>();
  if (const auto e = resposta.find("err"); e != resposta.end() && e->is_string()) return e->get<std::string>();
  return texto::json_compacto(resposta.at("code"));
}

lib::Falha falha_de(const std::error_code& ec) { return lib::falha(texto::erro_sistema(ec.value())); }

lib::Resultado<> escrever_piloto(const fs::path& perfil) {
  const fs::path teste = perfil / "lumeride-teste";
  const fs::path piloto = teste / "piloto";
  std::error_code ec;
  fs::create_directories(piloto, ec);
  if (ec) return falha_de(ec);
  // exists() gives false both for a missing file and for a failed check, and only ec tells them
  // apart, hence the test inside the branch. A file already there is kept.
  if (!fs::exists(piloto / "LEIA.txt", ec)) {
    if (ec) return falha_de(ec);
    if (auto gravado = dados::gravar_atomico(piloto / "LEIA.txt", LEIA); !gravado) return gravado;
  }
  const fs::path oculta = perfil / ".lumeride";
  fs::create_directories(oculta, ec);
  if (ec) return falha_de(ec);
  const json conteudo = {{"escrita", {"pasta:teste-lumeride"}}, {"pastas", {{"teste-lumeride", teste.string()}}}};
  // Written last on purpose: piloto() takes this file as the sign that the work is done, so a
  // failure in an earlier step leaves it missing and the next activation tries again.
  return dados::gravar_atomico(oculta / "armazenamento.json",
                               conteudo.dump(2, ' ', false, json::error_handler_t::replace));
}

}  // namespace

Conector ler() {
  Conector c;
  const auto lido = dados::ler_json(arquivo());
  if (!lido || !lido->is_object()) return c;
  const json& j = *lido;
  if (const auto a = j.find("ativo"); a != j.end() && a->is_boolean()) c.ativo = a->get<bool>();
  c.id = texto_nao_vazio(j, "id");
  c.hub = texto_nao_vazio(j, "hub");
  // Only the JSON value true matches; 1 or "true" does not, and the store is then not asked.
  if (const auto n = j.find("tokenNoCofre"); n != j.end() && *n == true) {
    // A store that fails or lost the entry leaves the connector without a token.
    const auto l = plataforma::cofre::ler(USUARIO_COFRE);
    if (l.encontrado()) c.token = l.segredo;
  }
  // Runs after the store so that a token in the file replaces the one found there.
  if (auto t = texto_nao_vazio(j, "token")) c.token = std::move(t);
  return c;
}

lib::Resultado<> salvar(const Conector& c) {
  json o = {{"ativo", c.ativo}, {"em", relogio::agora_ms()}, {"hub", ou_null(c.hub)}, {"id", ou_null(c.id)}};
  // The flag is set only once the store has taken the token, and the token is written in the file
  // only when it has not, so one record never carries both.
  if (c.token) {
    // A store that cannot be used is no failure: the token then stays in the file.
    if (plataforma::cofre::gravar(USUARIO_COFRE, *c.token)) o["tokenNoCofre"] = true;
    else o["token"] = *c.token;
  }
  return dados::gravar_atomico(arquivo(), texto::json_compacto(o));
}

bool em_vigor(const Conector& c, const hub::ConfigHub& config) {
  // The URLs are compared as exact text. After the panel moves to another hub this gives false,
  // although the stored switch is still on.
  return c.ativo && c.token && c.hub && *c.hub == config.url;
}

json info(const hub::ConfigHub& config) {
  const Conector c = ler();
  return {{"ativo", em_vigor(c, config)}, {"id", ou_null(c.id)}, {"remoto", config.remoto}};
}

json info() { return info(hub::config()); }

lib::Resultado<std::string> ativar(const hub::ConfigHub& config, bool ativo) {
  using lib::falha;
  // Checked before the branch on `ativo`, so switching off is refused in local mode too.
  if (!config.remoto || hub::token_de(config).empty()) return falha("conecte este painel a um hub primeiro");
  Conector c = ler();

  if (!ativo) {
    // Only the switch changes: id, hub and token stay in the record, which lets a later activation
    // for the same hub skip the pairing.
    c.ativo = false;
    if (auto salvo = salvar(c); !salvo) return falha(salvo.erro());
    return std::string(
        "armazenamento desligado, reiniciando (revogue o aparelho em Parear dispositivo se não for usar mais)");
  }

  // The same test as em_vigor without the switch. With a record made for hub A and settings that
  // now name hub B, a new code is asked for and the registration is replaced.
  if (!(c.token && c.hub && *c.hub == config.url)) {
    const json r = hub::pedir(config, "/pair-code", "POST", json::object(), 15s);
    const json& data = r.at("data");
    // On a non-object, end() merely gives the iterator a value; the next test checks is_object()
    // first and stops there.
    const auto codigo = data.is_object() ? data.find("code") : data.end();
    if (!data.is_object() || codigo == data.end() || !codigo->is_string())
      return falha("o hub não deu código: " + motivo_sem_codigo(r));

    const std::string nome = nome_aparelho(nome_computador());
    const auto registro =
        hub::enviar_pareamento(config.url, {{"c", *codigo}, {"nome", nome}, {"tipo", "worker"}});
    if (!registro) return falha(registro.erro());
    const json& resposta = *registro;
    // The answer is an object even when the body could not be read (it is then empty), so find()
    // is valid. The HTTP status is not looked at: a string token alone means success.
    const auto token = resposta.find("token");
    if (token == resposta.end() || !token->is_string()) {
      const auto err = resposta.find("err");
      return falha(err != resposta.end() && err->is_string() ? err->get<std::string>() : "hub recusou");
    }
    // The id kept is the name sent, not one from the answer. The record on disk is untouched until
    // salvar below, so a refused pairing leaves the former one as it was.
    c.id = nome;
    c.hub = config.url;
    c.token = token->get<std::string>();
  }

  c.ativo = true;
  if (auto salvo = salvar(c); !salvo) return falha(salvo.erro());
  // Its failure is only logged and does not undo the activation.
  piloto();
  dados::registrar("main", "conector-ativado", {{"hub", config.url}, {"id", c.id.value_or("")}});
  return "este PC vira armazenamento do hub como \"" + c.id.value_or("") + "\", reiniciando";
}

lib::Resultado<std::string> ativar(bool ativo) { return ativar(hub::config(), ativo); }

void piloto() {
  const auto perfil = variaveis::texto("HOME");
  if (!perfil) return;
  std::error_code ec;
  // When the check itself fails, exists() gives false and writing is attempted, which then reports
  // the error.
  if (fs::exists(fs::path(*perfil) / ".lumeride" / "armazenamento.json", ec)) return;
  if (auto escrito = escrever_piloto(*perfil); !escrito)
    dados::registrar("main", "conector-piloto-falhou", {{"err", escrito.erro()}});
}

// Example: "Meu_PC  01" becomes "meu-pc-01": letters are lowered, "_" gives a dash, and the second
// space adds none because the result already ends in one.
std::string nome_aparelho(std::string_view host) {
  std::string r;
  const auto juntar_traco = [&] {
    // Only replaced characters are merged. A dash in the host name itself is added as it is, so
    // "a--b" stays "a--b".
    if (r.empty() || r.back() != '-') r += '-';
  };
  // Code points of valid UTF-8; anything that is not lower-cased into the
  // allowed ASCII set becomes a dash.
  for (std::size_t i = 0; i < host.size() && r.size() < MAX_NOME;) {
    // Without the unsigned type, bytes from 0x80 up could be negative and pass for ASCII in the
    // next test.
    const unsigned char c = static_cast<unsigned char>(host[i]);
    if (c < 0x80) {
      const char l = texto::minuscula_ascii(static_cast<char>(c));
      if ((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9') || l == '-' || l == '.') r += l;
      else juntar_traco();
      ++i;
      continue;
    }
    // The lead byte gives the length, so a two-byte "é" yields one dash. The count steps past the
    // whole code point; substr clips one cut short at the end.
    const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    const std::string_view cp = host.substr(i, n);
    i += n;
    if (cp == "\xE2\x84\xAA") {  // KELVIN SIGN lower-cases to "k"
      r += 'k';
    } else if (cp == "\xC4\xB0") {  // CAPITAL I WITH DOT ABOVE: "i" and a combining dot
      r += 'i';
      // The loop tests the length only once per code point and this branch can add two characters:
      // with 39 already there, "i" makes 40 and the dash is left out.
      if (r.size() < MAX_NOME) juntar_traco();
    } else {
      juntar_traco();
    }
  }
  if (r.size() > MAX_NOME) r.resize(MAX_NOME);
  return r.empty() ? "armazenamento" : r;
}

// Trimming removes the line break that ends /etc/hostname. With no source the result is empty,
// which nome_aparelho turns into its default name.
std::string nome_computador() {
  if (auto v = variaveis::texto("COMPUTERNAME")) return texto::aparar(*v);
  if (auto v = variaveis::texto("HOSTNAME")) return texto::aparar(*v);
  if (auto t = dados::ler_texto("/etc/hostname")) return texto::aparar(*t);
  return "";
}

}  // namespace conector
