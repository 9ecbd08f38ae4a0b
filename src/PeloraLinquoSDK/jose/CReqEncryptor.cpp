/*
 * Keeps one key and one transaction ID and passes both with the plaintext to a new JWEHelper on
 * each call.
 */
#include "PeloraLinquoSDK/jose/CReqEncryptor.h"

#include "PeloraLinquoSDK/jose/JWEHelper.h"

namespace pelora {

CReqEncryptor::CReqEncryptor(SecretBytes cek, std::string transactionID)
    : cek_(std::move(cek)), transactionID_(std::move(transactionID)) {}

std::string CReqEncryptor::encrypt(const SecretBytes& plaintext) {
  return JWEHelper().encryptCReq(plaintext, cek_, transactionID_);
}

}  // namespace pelora
