#include "PeloraLinquoSDK/jose/CReqEncryptor.h"

#include "PeloraLinquoSDK/jose/JWEHelper.h"

namespace pelora {

CReqEncryptor::CReqEncryptor(Bytes cek, std::string transactionID)
    : cek_(std::move(cek)), transactionID_(std::move(transactionID)) {}

CReqEncryptor::~CReqEncryptor() { cleanseBytes(cek_); }

std::string CReqEncryptor::encrypt(const std::string& plaintext) {
  return JWEHelper().encryptCReq(plaintext, cek_, transactionID_);
}

}  // namespace pelora
