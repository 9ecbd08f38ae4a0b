#pragma once

#include <string>

#include "PeloraLinquoSDK/jose/Bytes.h"
#include "PeloraLinquoSDK/jose/PLDecryptor.h"
#include "PeloraLinquoSDK/jose/SecretBytes.h"

namespace pelora {

// Decrypts each CRes body (compact JWE, "dir", "A128CBC-HS256") with the challenge key. Made per CReq; its key copy
// lives in wiping memory.
class CResDecryptor : public PLDecryptor {
 public:
  explicit CResDecryptor(SecretBytes cek);

  // The CRes JSON bytes. Throws PL3DSError: parsingError "CRes is invalid (Code 0)" (body not UTF-8),
  // internalError "CRes is invalid (Code 1)" to "(Code 5)" (shape), parsingError "CRes is invalid (Code 6)"
  // (decryption failed).
  SecretBytes decrypt(const Bytes& data) override;

  // Five "."-separated pieces; pieces 1, 3, 4, 5 free of "=" at the end and of "/", " ", "+", line feed.
  // Throws PL3DSError::internalError "CRes is invalid (Code 1)" to "(Code 5)".
  static void checkCompactShape(const std::string& text);

  const SecretBytes& cek() const { return cek_; }

 private:
  SecretBytes cek_;
};

}  // namespace pelora
