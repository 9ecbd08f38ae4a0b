/*
 * Makes a fresh EC or RSA pair through OpenSSL, wraps the private key and derives the public one
 * from it. Failures to wrap or derive surface as the same PlatformError with code 15.
 */
#include "PeloraLinquoSDK/jose/ECKeys.h"

#include <openssl/rsa.h>

#include "PeloraLinquoSDK/jose/PlatformError.h"
#include "PeloraLinquoSDK/jose/internal/OpenSsl.h"

namespace pelora {

const char* toString(KeyType type) { return type == KeyType::ec ? "ec" : "rsa"; }

ECKeys generateKeyPair(KeyType keyType) {
  jose_internal::PkeyPtr pkey;
  if (keyType == KeyType::ec) {
    pkey = jose_internal::generateEc(EcCurve::P256);
  } else {
    pkey.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048)));
  }
  // The curve is passed for EC only, as RSA has none.
  auto privateKey = jose_internal::wrapKey(
      std::move(pkey), true, keyType == KeyType::ec ? std::optional<EcCurve>(EcCurve::P256) : std::nullopt);
  if (!privateKey) {
    jose_internal::clearErrors();
    throw PlatformError(std::string("Could not generate Key pair for: ") + toString(keyType), 15);
  }
  try {
    // The public half comes from the wrapped private key, so the two always belong together.
    return ECKeys{privateKey->publicKey(), *privateKey};
  } catch (const std::exception&) {
    throw PlatformError(std::string("Could not generate Key pair for: ") + toString(keyType), 15);
  }
}

}  // namespace pelora
