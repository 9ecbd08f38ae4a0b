// Keys from outside: PEM/base64 and DER key import (the directory server's key), and JWKs.
#include <exception>

#include "FuzzInput.h"
#include "PeloraLinquoSDK/jose/Jwk.h"
#include "PeloraLinquoSDK/jose/PublicKeyImport.h"
#include "PeloraLinquoSDK/jose/internal/Spki.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelora;
  // Both readings come from the same input: the text goes to the PEM, base64 and JWK readers, the
  // raw bytes to the DER ones.
  const std::string text = fuzz::text(data, size);
  const Bytes der = fuzz::bytes(data, size);
  // Every try block covers one call, so an input refused here still reaches the readers below.
  try {
    (void)publicKeyBits(der);
  } catch (const std::exception&) {
  }
  (void)jose_internal::namedCurveOfSpki(der);
  for (bool isEC : {true, false}) {
    try {
      (void)importPublicKey(text, isEC);
    } catch (const std::exception&) {
    }
  }
  try {
    (void)EcPublicJwk::fromJson(text).jsonString();
  } catch (const std::exception&) {
  }
  try {
    (void)EcPrivateJwk::fromJson(text).jsonString();
  } catch (const std::exception&) {
  }
  return 0;
}
