// The credential store on the Secret Service (libsecret, synchronous calls).
// Each entry is an item of the default collection with two attributes,
// "service" and "user"; its label names both, as "user.service".

#include <libsecret/secret.h>

#include <string>

#include "cofre.h"
#include "texto.h"

namespace plataforma::cofre {
namespace {

const SecretSchema* esquema() {
  static const SecretSchema s = [] {
    SecretSchema e{};
    e.name = "org.halvex.lumeride.Credencial";
    e.flags = SECRET_SCHEMA_NONE;
    e.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    e.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
    e.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return e;
  }();
  return &s;
}

// Takes the error's text and frees it.
std::string texto_do_erro(GError* erro, const char* padrao) {
  if (!erro) return padrao;
  std::string t = erro->message ? erro->message : padrao;
  g_error_free(erro);
  return t;
}

}  // namespace

Leitura ler(std::string_view usuario) {
  const std::string u(usuario), s(SERVICO);
  GError* erro = nullptr;
  gchar* segredo = secret_password_lookup_sync(esquema(), nullptr, &erro, "service", s.c_str(), "user", u.c_str(),
                                               nullptr);
  Leitura r;
  if (erro) {
    if (segredo) secret_password_free(segredo);
    r.estado = Leitura::Estado::falha;
    r.erro = texto_do_erro(erro, "cofre indisponivel");
    return r;
  }
  if (!segredo) {
    // A locked entry reads as no secret at all. Only a search that also sees
    // locked items (and unlocks nothing) can say that there is none.
    GList* itens = secret_password_search_sync(esquema(), SECRET_SEARCH_ALL, nullptr, &erro, "service", s.c_str(),
                                               "user", u.c_str(), nullptr);
    const bool algum = itens != nullptr;
    g_list_free_full(itens, g_object_unref);
    if (erro || algum) {
      r.estado = Leitura::Estado::falha;
      r.erro = erro ? texto_do_erro(erro, "cofre indisponivel") : "entrada do cofre trancada";
      return r;
    }
    r.estado = Leitura::Estado::ausente;
    return r;
  }
  r.segredo = segredo;
  secret_password_free(segredo);  // wipes the store's copy
  if (!texto::utf8_valido(r.segredo)) {
    r.segredo.clear();
    r.estado = Leitura::Estado::falha;
    r.erro = "segredo do cofre nao e texto UTF-8";
    return r;
  }
  r.estado = Leitura::Estado::encontrado;
  return r;
}

lib::Resultado<> gravar(std::string_view usuario, std::string_view segredo) {
  const std::string u(usuario), s(SERVICO), valor(segredo);
  if (valor.find('\0') != std::string::npos || !texto::utf8_valido(valor))
    return lib::falha("segredo invalido para o cofre");
  const std::string rotulo = u + "." + s;
  GError* erro = nullptr;
  const gboolean ok = secret_password_store_sync(esquema(), SECRET_COLLECTION_DEFAULT, rotulo.c_str(), valor.c_str(),
                                                 nullptr, &erro, "service", s.c_str(), "user", u.c_str(), nullptr);
  if (!ok || erro) return lib::falha(texto_do_erro(erro, "o cofre recusou o segredo"));
  return {};
}

lib::Resultado<> apagar(std::string_view usuario) {
  const std::string u(usuario), s(SERVICO);
  GError* erro = nullptr;
  secret_password_clear_sync(esquema(), nullptr, &erro, "service", s.c_str(), "user", u.c_str(), nullptr);
  if (erro) return lib::falha(texto_do_erro(erro, "o cofre recusou a remocao"));
  return {};
}

}  // namespace plataforma::cofre
