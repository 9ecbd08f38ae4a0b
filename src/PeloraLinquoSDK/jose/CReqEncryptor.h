#pragma once

#include <string>

#include "PeloraLinquoSDK/jose/Bytes.h"
#include "PeloraLinquoSDK/jose/PLEncryptor.h"

namespace pelora {

// Encrypts each CReq with the challenge key as a compact JWE ("dir", "A128CBC-HS256", "kid" = transactionID).
// Made per CReq; the key copy is wiped when the encryptor goes.
class CReqEncryptor : public PLEncryptor {
 public:
  CReqEncryptor(Bytes cek, std::string transactionID);
  ~CReqEncryptor() override;
  CReqEncryptor(const CReqEncryptor&) = delete;
  CReqEncryptor& operator=(const CReqEncryptor&) = delete;

  // The compact JWE text. Throws what JWEHelper::encryptCReq throws (never returns an empty text).
  std::string encrypt(const std::string& plaintext) override;

  const Bytes& cek() const { return cek_; }
  const std::string& transactionID() const { return transactionID_; }

 private:
  Bytes cek_;
  std::string transactionID_;
};

}  // namespace pelora
