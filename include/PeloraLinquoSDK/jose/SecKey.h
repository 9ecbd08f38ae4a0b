#pragma once

#include <memory>
#include <optional>

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/jose/EcCurve.h"

namespace pelora {

namespace jose_internal {
struct SecKeyImpl;
}

// An asymmetric key held in memory only (EC P-256/384/521 or RSA, public or private). Immutable; copies share the
// same key. Private key material is wiped by the crypto library when the last copy goes. Thread-safe to share.
class PELORA_EXPORT SecKey {
 public:
  enum class Type { ec, rsa };

  bool isPrivate() const;
  Type type() const;
  // Key size in bits (256, 384, 521 for EC; the modulus size for RSA).
  int bitLength() const;
  // The curve of an EC key; none for RSA.
  std::optional<EcCurve> curve() const;
  // The public half (the key itself when it is public).
  SecKey publicKey() const;

  // For the kit's own code only.
  explicit SecKey(std::shared_ptr<const jose_internal::SecKeyImpl> impl);
  const std::shared_ptr<const jose_internal::SecKeyImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<const jose_internal::SecKeyImpl> impl_;
};

}  // namespace pelora
