#pragma once

#include <string>

#include "PeloraLinquoSDK/jose/SecretBytes.h"

namespace pelora {

// Turns the JSON text of a CReq (held as a secret: it carries what the cardholder typed) into the request body sent
// to the ACS. May throw.
class PLEncryptor {
 public:
  virtual ~PLEncryptor() = default;
  virtual std::string encrypt(const SecretBytes& plaintext) = 0;
};

}  // namespace pelora
