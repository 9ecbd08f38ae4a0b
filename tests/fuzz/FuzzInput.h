// Shared by the fuzz entry points: the input as text and as bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "PeloraLinquoSDK/jose/Bytes.h"

namespace pelora::fuzz {

inline std::string text(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}
inline Bytes bytes(const std::uint8_t* data, std::size_t size) { return Bytes(data, data + size); }

}  // namespace pelora::fuzz
