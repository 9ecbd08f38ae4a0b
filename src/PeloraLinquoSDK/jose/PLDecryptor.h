#pragma once

#include "PeloraLinquoSDK/jose/Bytes.h"

namespace pelora {

// Turns the ACS's response body into the UTF-8 JSON bytes of a CRes. May throw.
class PLDecryptor {
 public:
  virtual ~PLDecryptor() = default;
  virtual Bytes decrypt(const Bytes& data) = 0;
};

}  // namespace pelora
