#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "PeloraLinquoSDK/jose/Bytes.h"
#include "PeloraLinquoSDK/jose/SecretBytes.h"

namespace pelora {

// base64url without padding (RFC 7515). Decoding is strict: only the URL alphabet, no "=", no stray bits in the
// last character, so every accepted text re-encodes to itself.
struct Base64Url {
  static std::string encode(ByteView data);
  static std::string encode(std::string_view data);
  // The length of the encoding of `byteCount` bytes, and the encoding written at `out` (which holds that many
  // characters), returning where it ends: a text made of several parts is sized once and encoded in place.
  static size_t encodedSize(size_t byteCount);
  static char* encodeTo(ByteView data, char* out);
  static std::optional<Bytes> decode(std::string_view text);
  // The same into `out`, resized to the decoded length (its memory reused when it holds enough); false, and `out`
  // emptied, when the text is not base64url.
  static bool decodeInto(std::string_view text, Bytes& out);
  // The same for secret values (a private key's text and its bytes): nothing is left outside wiping memory.
  static SecretBytes encodeSecret(ByteView data);
  static std::optional<SecretBytes> decodeSecret(std::string_view text);
};

// Standard base64 (RFC 4648 section 4).
struct Base64 {
  static std::string encode(ByteView data);
  // Only the standard alphabet with the usual "=" padding; anything else (line breaks included) gives none.
  static std::optional<Bytes> decodeStrict(std::string_view text);
  // Skips every character outside the alphabet first (line breaks, blanks, armour leftovers).
  static std::optional<Bytes> decodeIgnoringUnknown(std::string_view text);
};

}  // namespace pelora
