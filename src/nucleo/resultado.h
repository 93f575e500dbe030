#pragma once
// The one form of errors as values: a `Resultado<T>` holds either the value or
// the text of the error that kept it from being made; `Resultado<>` is a step
// that only succeeds or fails. An error is made with `lib::falha("...")`, so a
// value that is itself text is never taken for an error.

#include <string>
#include <utility>
#include <variant>

namespace lib {

// The text of a failure, on its way into a Resultado.
struct Falha {
  std::string texto;
};

inline Falha falha(std::string texto) { return Falha{std::move(texto)}; }

template <class T = void>
class Resultado {
 public:
  Resultado(T valor) : v_(std::in_place_index<0>, std::move(valor)) {}
  Resultado(Falha f) : v_(std::in_place_index<1>, std::move(f.texto)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Only when ok().
  T& valor() & { return std::get<0>(v_); }
  const T& valor() const& { return std::get<0>(v_); }
  T&& valor() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &valor(); }
  const T* operator->() const { return &valor(); }
  T& operator*() & { return valor(); }
  const T& operator*() const& { return valor(); }

  // Only when !ok().
  const std::string& erro() const { return std::get<1>(v_); }

 private:
  std::variant<T, std::string> v_;
};

template <>
class Resultado<void> {
 public:
  Resultado() = default;
  Resultado(Falha f) : erro_(std::move(f.texto)), falhou_(true) {}

  bool ok() const { return !falhou_; }
  explicit operator bool() const { return ok(); }
  const std::string& erro() const { return erro_; }

 private:
  std::string erro_;
  bool falhou_ = false;
};

}  // namespace lib
