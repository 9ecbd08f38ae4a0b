#pragma once

#include "PeloraLinquoSDK/jose/Bytes.h"
#include "PeloraLinquoSDK/jose/SecretBytes.h"

namespace pelora {

// Turns the ACS's response body into the UTF-8 JSON bytes of a CRes (kept in wiping memory). May throw.
class PLDecryptor {
 public:
  virtual ~PLDecryptor() = default;
  virtual SecretBytes decrypt(const Bytes& data) = 0;
};

}  // namespace pelora
