#pragma once
// The windows and notes the interface holds, as the event stream knows them:
// an event that only acts on one of them (a note's text, its removal, a
// window's operation) is dropped on the stream's thread when the interface
// does not hold it, so a device sending large texts for notes that are not
// here costs the interface nothing. The interface tells its ids (in every
// viewport); ids of windows the stream itself passes on for creation count
// from the moment they pass, until the interface says it has applied them.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "resultado.h"

namespace hub {

// What the interface may tell: ids as long as its own records keep (128) with
// room to spare, and as many as a layout the hub takes can hold.
inline constexpr std::size_t LIMITE_ID_ALVO = 256;
inline constexpr std::size_t LIMITE_ALVOS = 65'536;
// Ids of windows passed on for creation, kept until the interface's list
// covers them; past this the oldest go (the interface has told them since).
inline constexpr std::size_t LIMITE_RECENTES = 4096;

// The members of an event that decide its fate, read at the top level of its
// JSON text: only strings count.
struct Leitura {
  bool objeto = false;  // the text is a JSON object
  std::optional<std::string> t, wid, id;
};

// Reads an event's text without building it (a note's text is skipped over).
Leitura ler_evento(std::string_view texto);

// The window an event acts on and needs here: `wid` of "note", "note-del" and
// "win-op" (their handlers do nothing for a window not held). None for every
// other event, which passes whatever it names.
std::optional<std::string_view> alvo_exigido(const Leitura& ev);

// The ids of windows an event may make here: `id` of any event (a "win-add",
// or the older form of one), `wid` of a "note-add".
std::vector<std::string_view> ids_criados(const Leitura& ev);

// Whether the event goes on to the interface: `conhece` says whether an id is
// held; nullptr while the interface has not told its ids (nothing is dropped).
template <typename Conhece>
bool passa(const Leitura& ev, const Conhece* conhece) {
  const auto alvo = alvo_exigido(ev);
  return !alvo || !conhece || (*conhece)(*alvo);
}

// The process's record, shared by the stream's thread and the bridge.
class Alvos {
 public:
  // The interface's ids, having applied every event passed on up to number
  // `aplicados` (events are numbered from 1 as they pass). An id too long or a
  // list too large is refused, and nothing is dropped until the next list.
  lib::Resultado<> informar(std::vector<std::string> ids, std::uint64_t aplicados);
  // Nothing known: every event passes (the interface starts again, or is
  // about to read the hub's layout anew).
  void esquecer();
  // On the stream's thread, per event: its number when it goes on to the
  // interface, none when dropped. What it makes counts as held from now on.
  std::optional<std::uint64_t> passar(const Leitura& ev);
  // Events dropped so far.
  std::uint64_t descartados() const;

 private:
  mutable std::mutex trava_;
  bool informado_ = false;
  std::unordered_set<std::string> ids_;
  std::deque<std::pair<std::uint64_t, std::string>> recentes_;  // (number, id)
  std::uint64_t passados_ = 0;
  std::uint64_t descartados_ = 0;
};

Alvos& alvos();

}  // namespace hub
