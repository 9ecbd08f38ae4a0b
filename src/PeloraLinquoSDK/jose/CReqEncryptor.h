#pragma once

#include <string>

#include "PeloraLinquoSDK/jose/Bytes.h"
#include "PeloraLinquoSDK/jose/PLEncryptor.h"
#include "PeloraLinquoSDK/jose/SecretBytes.h"

namespace pelora {

// Encrypts each CReq with the challenge key as a compact JWE ("dir", "A128CBC-HS256", "kid" = transactionID).
// Made per CReq; its key copy lives in wiping memory.
class CReqEncryptor : public PLEncryptor {
 public:
  CReqEncryptor(SecretBytes cek, std::string transactionID);

  // The compact JWE text. Throws what JWEHelper::encryptCReq throws (never returns an empty text).
  std::string encrypt(const SecretBytes& plaintext) override;

  const SecretBytes& cek() const { return cek_; }
  const std::string& transactionID() const { return transactionID_; }

 private:
  SecretBytes cek_;
  std::string transactionID_;
};

}  // namespace pelora
