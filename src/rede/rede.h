#pragma once
// Local TCP probes.

#include <chrono>
#include <cstdint>

namespace rede {

// One connection attempt to 127.0.0.1 on the port, within the limit.
bool porta_responde(std::uint16_t porta, std::chrono::milliseconds limite);

}  // namespace rede
