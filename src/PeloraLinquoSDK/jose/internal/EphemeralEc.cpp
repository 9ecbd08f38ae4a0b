// One-use EC keys through OpenSSL's EC_KEY interface. OpenSSL 3 marks that interface deprecated, but for a key that
// lives for one agreement it costs far less than the provider interface: no key-manager lookup and generation context
// per key, no derivation context per agreement, and the public point comes out as the key is made instead of through
// a second export (a field inversion). The curve arithmetic, constant-time code included, is the same either way.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/ecdh.h>
#include <openssl/obj_mac.h>

#include <array>

#include "PeloraLinquoSDK/jose/internal/OpenSsl.h"

namespace pelora::jose_internal {
namespace {

using EcKeyPtr = std::unique_ptr<EC_KEY, OsslDeleter<&EC_KEY_free>>;
using EcPointPtr = std::unique_ptr<EC_POINT, OsslDeleter<&EC_POINT_free>>;

int nidOf(EcCurve curve) {
  switch (curve) {
    case EcCurve::P256:
      return NID_X9_62_prime256v1;
    case EcCurve::P384:
      return NID_secp384r1;
    case EcCurve::P521:
      return NID_secp521r1;
  }
  return NID_undef;
}

// One group per curve, made once and only read afterwards (every key takes its own copy). Never freed: keys may still
// be made while the process exits.
const EC_GROUP* groupOf(EcCurve curve) {
  static const std::array<EC_GROUP*, 3> groups = [] {
    std::array<EC_GROUP*, 3> g{};
    for (EcCurve c : {EcCurve::P256, EcCurve::P384, EcCurve::P521}) {
      g[static_cast<int>(c)] = EC_GROUP_new_by_curve_name(nidOf(c));
    }
    return g;
  }();
  return groups[static_cast<int>(curve)];
}

}  // namespace

std::optional<EphemeralEc> generateEphemeralEc(EcCurve curve) {
  const EC_GROUP* group = groupOf(curve);
  EcKeyPtr key(EC_KEY_new());
  if (!group || !key || EC_KEY_set_group(key.get(), group) != 1 || EC_KEY_generate_key(key.get()) != 1) {
    clearErrors();
    return std::nullopt;
  }
  const size_t n = coordinateSize(curve);
  EphemeralEc out;
  out.point.resize(1 + 2 * n);
  PkeyPtr pkey(EVP_PKEY_new());
  if (EC_POINT_point2oct(group, EC_KEY_get0_public_key(key.get()), POINT_CONVERSION_UNCOMPRESSED, out.point.data(),
                         out.point.size(), nullptr) != out.point.size() ||
      !pkey || EVP_PKEY_assign_EC_KEY(pkey.get(), key.get()) != 1) {
    clearErrors();
    return std::nullopt;
  }
  out.ecKey = key.release();  // pkey owns it now
  out.pkey = std::move(pkey);
  return out;
}

SecretBytes ephemeralEcdh(const EC_KEY* privateKey, EcCurve curve, const SecKeyImpl& peer) {
  const EC_GROUP* group = groupOf(curve);
  std::call_once(peer.decodedOnce, [&] {
    EcPointPtr point(group ? EC_POINT_new(group) : nullptr);
    if (point && EC_POINT_oct2point(group, point.get(), peer.point.data(), peer.point.size(), nullptr) == 1) {
      peer.decoded = point.release();
    } else {
      clearErrors();
    }
  });
  if (!peer.decoded) return {};
  SecretBytes z(coordinateSize(curve));
  const int len = ECDH_compute_key(z.data(), z.size(), peer.decoded, privateKey, nullptr);
  if (len != static_cast<int>(z.size())) {
    clearErrors();
    return {};
  }
  return z;
}

bool ephemeralScalar(const EC_KEY* key, EcCurve curve, SecretBytes& d) {
  // Read straight from the key: asking its EVP_PKEY goes through a translation layer that costs several times more.
  const BIGNUM* scalar = EC_KEY_get0_private_key(key);
  const size_t n = coordinateSize(curve);
  d.assign(n, 0);
  return scalar && BN_bn2binpad(scalar, d.data(), static_cast<int>(n)) == static_cast<int>(n);
}

bool encodedPublicPoint(const EVP_PKEY* pkey, unsigned char* out, size_t size, size_t* len) {
  if (EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, out, size, len) == 1) return true;
  // Keys made through the EC_KEY interface don't answer that parameter; their EC_KEY does.
  clearErrors();
  const EC_KEY* key = EVP_PKEY_get_base_id(pkey) == EVP_PKEY_EC ? EVP_PKEY_get0_EC_KEY(pkey) : nullptr;
  const EC_POINT* point = key ? EC_KEY_get0_public_key(key) : nullptr;
  *len = point ? EC_POINT_point2oct(EC_KEY_get0_group(key), point, POINT_CONVERSION_UNCOMPRESSED, out, size, nullptr)
               : 0;
  if (*len == 0) clearErrors();
  return *len != 0;
}

}  // namespace pelora::jose_internal
