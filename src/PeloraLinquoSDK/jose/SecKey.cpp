#include "PeloraLinquoSDK/jose/SecKey.h"

#include <openssl/core_names.h>

#include "PeloraLinquoSDK/jose/JoseError.h"
#include "PeloraLinquoSDK/jose/internal/OpenSsl.h"

namespace pelora {

using namespace jose_internal;

SecKey::SecKey(std::shared_ptr<const jose_internal::SecKeyImpl> impl) : impl_(std::move(impl)) {
  if (!impl_) throw JoseError("empty key");
}

bool SecKey::isPrivate() const { return impl_->isPrivate; }
SecKey::Type SecKey::type() const { return impl_->type; }
int SecKey::bitLength() const { return impl_->bits; }
std::optional<EcCurve> SecKey::curve() const { return impl_->curve; }

SecKey SecKey::publicKey() const {
  if (!impl_->isPrivate) return *this;
  // A new key object holding only the public half, so the copy carries no private material.
  // A point known from the key's making is not asked of the key again (that export costs a field inversion).
  Bytes point = impl_->point;
  PkeyPtr pub = point.empty() ? publicHalf(impl_->pkey, impl_->curve, &point) : ecPublicFromPoint(*impl_->curve, point);
  auto key = wrapKey(std::move(pub), false, impl_->curve, std::move(point));
  if (!key) {
    clearErrors();
    throw JoseError("public key not available");
  }
  return *key;
}

}  // namespace pelora
