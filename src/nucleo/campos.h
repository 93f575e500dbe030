#pragma once
// Reading members of JSON trees that come from outside (settings, requests):
// a missing member or one of another type is simply absent.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace campos {

inline const nlohmann::json* membro(const nlohmann::json& objeto, std::string_view chave) {
  if (!objeto.is_object()) return nullptr;
  const auto it = objeto.find(chave);
  return it == objeto.end() ? nullptr : &*it;
}

inline std::optional<std::string> texto_nao_vazio(const nlohmann::json& objeto, std::string_view chave) {
  const nlohmann::json* v = membro(objeto, chave);
  if (!v || !v->is_string() || v->get_ref<const std::string&>().empty()) return std::nullopt;
  return v->get<std::string>();
}

}  // namespace campos
