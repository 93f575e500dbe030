#pragma once
// The wall clock as the program's files and records write it.

#include <chrono>
#include <cstdint>

namespace relogio {

// Milliseconds since the Unix epoch by the system clock; 0 for a clock set
// before 1970.
inline std::uint64_t agora_ms() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace relogio
