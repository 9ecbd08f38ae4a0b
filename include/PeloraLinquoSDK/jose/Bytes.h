#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "PeloraLinquoSDK/Export.h"

namespace pelora {

// Raw bytes as the JOSE layer passes them around (keys, IVs, ciphertexts, JSON texts).
using Bytes = std::vector<std::uint8_t>;

// Overwrites the bytes with zeros in a way the compiler can't drop, then empties the buffer.
// Used for keys and shared secrets once they are no longer needed.
PELORA_EXPORT void cleanseBytes(Bytes& bytes) noexcept;

// The UTF-8 bytes of a text, and the text of bytes (unchecked).
PELORA_EXPORT Bytes bytesOf(std::string_view text);
PELORA_EXPORT std::string textOf(const Bytes& bytes);

}  // namespace pelora
