#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "PeloraLinquoSDK/Export.h"

namespace pelora {

// Raw bytes as the JOSE layer passes them around (keys, IVs, ciphertexts, JSON texts).
using Bytes = std::vector<std::uint8_t>;

// A read-only view of bytes held elsewhere (Bytes, SecretBytes, a part of either).
using ByteView = std::span<const std::uint8_t>;

// The same bytes seen as text, and text seen as bytes (no copy).
inline std::string_view textView(ByteView bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
inline ByteView byteView(std::string_view text) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The UTF-8 bytes of a text, and the text of bytes (unchecked).
PELORA_EXPORT Bytes bytesOf(std::string_view text);
PELORA_EXPORT std::string textOf(ByteView bytes);

}  // namespace pelora
