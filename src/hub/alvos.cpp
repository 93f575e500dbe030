/*
 * Decides which hub events go on to the interface, using the ids it is known to hold. ler_evento
 * pulls three strings out of an event, and Alvos::passar tests them against the last list given to
 * informar plus the ids of events passed since. Each passed event gets a number; informar takes
 * such a number back to learn which of those events the list already reflects. One mutex guards
 * the list, the recent ids and the counters.
 */
#include "alvos.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace hub {
namespace {

using json = nlohmann::json;

// Keeps the top level's strings named t, wid and id; everything else is only
// walked over.
class Leitor : public nlohmann::json_sax<json> {
 public:
  explicit Leitor(Leitura& l) : l_(l) {}

  bool null() override { return valor(); }
  bool boolean(bool) override { return valor(); }
  bool number_integer(number_integer_t) override { return valor(); }
  bool number_unsigned(number_unsigned_t) override { return valor(); }
  bool number_float(number_float_t, const string_t&) override { return valor(); }
  bool binary(binary_t&) override { return valor(); }
  bool string(string_t& s) override {
    // Depth 1 is directly inside the root, so in {"id":["a"]} the "a" arrives at depth 2 and is
    // ignored. When a name is repeated, its last string stays.
    if (profundidade_ == 1) {
      if (chave_ == "t") l_.t = std::move(s);
      else if (chave_ == "wid") l_.wid = std::move(s);
      else if (chave_ == "id") l_.id = std::move(s);
    }
    return valor();
  }
  bool start_object(std::size_t) override {
    // Only the first container sets this: in [{"t":"x"}] the object opens at depth 1, so
    // ler_evento rejects the text.
    if (profundidade_ == 0) raiz_objeto_ = true;
    ++profundidade_;
    return true;
  }
  bool key(string_t& k) override {
    if (profundidade_ == 1) chave_ = std::move(k);
    return true;
  }
  bool end_object() override { return fechar(); }
  bool start_array(std::size_t) override {
    ++profundidade_;
    return true;
  }
  bool end_array() override { return fechar(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  bool raiz_objeto() const { return raiz_objeto_; }

 private:
  bool valor() {
    if (profundidade_ == 1) chave_.clear();
    return true;
  }
  bool fechar() {
    --profundidade_;
    // A closed container is itself a finished value, so back at depth 1 its key is cleared too.
    return valor();
  }

  Leitura& l_;
  std::size_t profundidade_ = 0;
  std::string chave_;
  bool raiz_objeto_ = false;
};

bool tipo_com_alvo(const std::optional<std::string>& t) {
  return t && (*t == "note" || *t == "note-del" || *t == "win-op");
}

}  // namespace

Leitura ler_evento(std::string_view texto) {
  Leitura l;
  Leitor leitor(l);
  const bool ok = json::sax_parse(texto.begin(), texto.end(), &leitor);
  // Strings stored before a syntax error are thrown away with the rest: a bad text gives an empty
  // Leitura, never a partial one.
  if (!ok || !leitor.raiz_objeto()) return {};
  l.objeto = true;
  return l;
}

std::optional<std::string_view> alvo_exigido(const Leitura& ev) {
  if (!ev.objeto || !tipo_com_alvo(ev.t) || !ev.wid) return std::nullopt;
  // The view points into ev, which must outlive it; the same goes for ids_criados.
  return std::string_view(*ev.wid);
}

std::vector<std::string_view> ids_criados(const Leitura& ev) {
  std::vector<std::string_view> r;
  if (!ev.objeto) return r;
  if (ev.id) r.push_back(*ev.id);
  // A note-add counts its wid as created as well: id "a" with wid "b" yields both.
  if (ev.t == "note-add" && ev.wid) r.push_back(*ev.wid);
  return r;
}

// Replaces the list instead of adding to it. Recent ids numbered up to aplicados are dropped: with
// 3, 4 and 5 waiting and aplicados 4, only 5 stays. A list over the limits leaves no list in
// force, but keeps the recent ids.
lib::Resultado<> Alvos::informar(std::vector<std::string> ids, std::uint64_t aplicados) {
  const bool cabe = ids.size() <= LIMITE_ALVOS &&
                    std::all_of(ids.begin(), ids.end(), [](const std::string& s) { return s.size() <= LIMITE_ID_ALVO; });
  std::lock_guard l(trava_);
  if (!cabe) {
    informado_ = false;
    ids_.clear();
    return lib::falha("ids demais ou longos demais: nenhum evento descartado");
  }
  ids_ = std::unordered_set<std::string>(std::make_move_iterator(ids.begin()), std::make_move_iterator(ids.end()));
  informado_ = true;
  // What the interface applied is in its list, or it did not keep it.
  while (!recentes_.empty() && recentes_.front().first <= aplicados) recentes_.pop_front();
  return {};
}

void Alvos::esquecer() {
  std::lock_guard l(trava_);
  informado_ = false;
  ids_.clear();
}

std::optional<std::uint64_t> Alvos::passar(const Leitura& ev) {
  std::lock_guard l(trava_);
  const auto conhece = [this](std::string_view id) {
    if (ids_.contains(std::string(id))) return true;
    return std::any_of(recentes_.begin(), recentes_.end(), [&](const auto& r) { return r.second == id; });
  };
  // Without a list in force there is nothing to compare with, so passa gets a null pointer instead
  // of the lookup.
  if (!passa(ev, informado_ ? &conhece : nullptr)) {
    ++descartados_;
    return std::nullopt;
  }
  // Only passed events are counted, from 1 up, and ids from one event share its number. recentes_
  // therefore stays in ascending order, which informar relies on when it trims from the front.
  const std::uint64_t numero = ++passados_;
  for (const auto id : ids_criados(ev)) {
    if (id.size() > LIMITE_ID_ALVO) continue;
    // When full, the oldest id makes room, whether or not a list has covered it yet.
    if (recentes_.size() >= LIMITE_RECENTES) recentes_.pop_front();
    recentes_.emplace_back(numero, std::string(id));
  }
  return numero;
}

std::uint64_t Alvos::descartados() const {
  std::lock_guard l(trava_);
  return descartados_;
}

Alvos& alvos() {
  static Alvos a;
  return a;
}

}  // namespace hub
