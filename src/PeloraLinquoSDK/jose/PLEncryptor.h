#pragma once

#include <string>

namespace pelora {

// Turns the JSON text of a CReq into the request body sent to the ACS. May throw.
class PLEncryptor {
 public:
  virtual ~PLEncryptor() = default;
  virtual std::string encrypt(const std::string& plaintext) = 0;
};

}  // namespace pelora
