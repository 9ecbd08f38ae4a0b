// Compact JWEs from outside: the public ECDH-ES reader and decryption, and the CRes decryptor.
#include <exception>

#include "FuzzInput.h"
#include "PeloraLinquoSDK/jose/CResDecryptor.h"
#include "PeloraLinquoSDK/jose/EcdhEsJwe.h"

// Gives one input to two JWE decryptors in turn; each may return or throw a std::exception, and
// anything else ends the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelora;
  // Static, so the key pair is generated once, not for each input.
  static const EcPrivateJwk key = generateECKeyPair(EcCurve::P256);
  static const SecretBytes cek(Bytes(32, 0x42));
  const std::string text = fuzz::text(data, size);
  try {
    EcdhEsJwe jwe = EcdhEsJwe::fromCompactSerializedString(text);
    (void)jwe.compactSerializedString();
    (void)jwe.decrypt(key);
  } catch (const std::exception&) {
  }
  // A separate try, so input refused above still gets here.
  try {
    CResDecryptor decryptor(cek);
    (void)decryptor.decrypt(fuzz::bytes(data, size));
  } catch (const std::exception&) {
  }
  return 0;
}
