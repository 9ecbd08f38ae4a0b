#pragma once
// OpenSSL handles and key helpers shared by the JOSE layer. Never included by a public header.

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "PeloraLinquoSDK/jose/Bytes.h"
#include "PeloraLinquoSDK/jose/EcCurve.h"
#include "PeloraLinquoSDK/jose/SecKey.h"
#include "PeloraLinquoSDK/jose/SecretBytes.h"
#include "PeloraLinquoSDK/records/TextChecks.h"

namespace pelora::jose_internal {

template <auto Free>
struct OsslDeleter {
  template <class T>
  void operator()(T* p) const noexcept {
    Free(p);
  }
};

using PkeyPtr = std::unique_ptr<EVP_PKEY, OsslDeleter<&EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, OsslDeleter<&EVP_PKEY_CTX_free>>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, OsslDeleter<&EVP_CIPHER_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, OsslDeleter<&EVP_MD_CTX_free>>;
using BnPtr = std::unique_ptr<BIGNUM, OsslDeleter<&BN_clear_free>>;
using X509Ptr = std::unique_ptr<::X509, OsslDeleter<&X509_free>>;
using X509StorePtr = std::unique_ptr<X509_STORE, OsslDeleter<&X509_STORE_free>>;
using X509StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, OsslDeleter<&X509_STORE_CTX_free>>;
using BioPtr = std::unique_ptr<BIO, OsslDeleter<&BIO_free>>;
using EcdsaSigPtr = std::unique_ptr<ECDSA_SIG, OsslDeleter<&ECDSA_SIG_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, OsslDeleter<&OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, OsslDeleter<&OSSL_PARAM_free>>;

// What a SecKey holds. Every EC key in here lies on its named curve.
struct SecKeyImpl {
  EVP_PKEY* pkey = nullptr;
  bool isPrivate = false;
  SecKey::Type type = SecKey::Type::ec;
  std::optional<EcCurve> curve;
  int bits = 0;
  // The uncompressed public point (0x04 || X || Y) of an EC key when it is known from the key's making (a public key
  // made from it, a key from generateEphemeralEc); empty otherwise. Saves asking the key again for its coordinates
  // (each such export costs a field inversion).
  Bytes point;
  // Set for a key made by generateEphemeralEc: the EC_KEY inside `pkey` (owned by it), which lets a key agreement
  // skip the provider interface.
  const EC_KEY* ecKey = nullptr;
  // `point` decoded for the EC_KEY road's key agreements, made when first needed (the decoding checks the point on
  // its curve, which costs more than keeping it).
  mutable std::once_flag decodedOnce;
  mutable EC_POINT* decoded = nullptr;
  ~SecKeyImpl() {
    EC_POINT_free(decoded);
    EVP_PKEY_free(pkey);
  }
};

// Takes ownership of `pkey` (EC or RSA; nullopt for other key types, which are then freed).
// `curve`, when known, spares asking the key for it; `point` is the EC public point the key was made from, if any.
// `ecKey` is the EC_KEY inside a key from generateEphemeralEc.
std::optional<SecKey> wrapKey(PkeyPtr pkey, bool isPrivate, std::optional<EcCurve> curve = std::nullopt,
                              Bytes point = {}, const EC_KEY* ecKey = nullptr);
EVP_PKEY* pkeyOf(const SecKey& key);

// Curve names as OpenSSL knows them.
const char* opensslGroupName(EcCurve curve);
std::optional<EcCurve> curveOfPkey(const EVP_PKEY* pkey);

// An EC public key from an uncompressed point (0x04 || X || Y); none when it is not a point on the curve.
PkeyPtr ecPublicFromPoint(EcCurve curve, const Bytes& point);
// An EC private key from its scalar and public point; none unless the pair is consistent and on the curve.
PkeyPtr ecPrivateFromScalar(EcCurve curve, const Bytes& point, ByteView scalar);
// The fixed-length coordinates (and the scalar when asked) of an EC key; false on failure.
bool ecCoordinates(const EVP_PKEY* pkey, EcCurve curve, Bytes& x, Bytes& y, SecretBytes* d);
// The fixed-length scalar of an EC private key; false on failure.
bool ecScalar(const EVP_PKEY* pkey, EcCurve curve, SecretBytes& d);
// The public half of a key as a new key object (EC or RSA); none on failure. `curve`, when known, spares asking;
// `point`, when given, receives the EC public point the new key was made from.
PkeyPtr publicHalf(const EVP_PKEY* pkey, std::optional<EcCurve> curve = std::nullopt, Bytes* point = nullptr);
// A fresh key on the curve; none on failure.
PkeyPtr generateEc(EcCurve curve);

// A fresh key for key agreement (an ECDH-ES sender's ephemeral key), with its public point (0x04 || X || Y) taken as
// it is made: cheaper than generateEc followed by asking the key for its point.
struct EphemeralEc {
  PkeyPtr pkey;
  const EC_KEY* ecKey = nullptr;  // inside pkey
  Bytes point;
};
std::optional<EphemeralEc> generateEphemeralEc(EcCurve curve);
// The key agreement of a key made by generateEphemeralEc with a peer key of the same curve whose `point` is known
// (x coordinate, field size); empty on failure.
SecretBytes ephemeralEcdh(const EC_KEY* privateKey, EcCurve curve, const SecKeyImpl& peer);
// The fixed-length scalar of a key made by generateEphemeralEc; false on failure.
bool ephemeralScalar(const EC_KEY* key, EcCurve curve, SecretBytes& d);
// The uncompressed public point of an EC key, whichever interface made it; false on failure.
bool encodedPublicPoint(const EVP_PKEY* pkey, unsigned char* out, size_t size, size_t* len);

// The ECDH shared secret (x coordinate, field size); empty on failure.
SecretBytes ecdh(EVP_PKEY* privateKey, EVP_PKEY* peer);

// Algorithms fetched once per process (an implicit fetch on every call costs more than hashing a few KiB).
// Names: "SHA256", "SHA384", "SHA512"; "AES-128-CBC", "AES-256-GCM", ...
const EVP_MD* fetchedDigest(const char* name);
const EVP_CIPHER* fetchedCipher(const char* name);
// HMAC over `data` with the named digest; false on failure. `out` must hold 64 bytes.
bool fastHmac(const char* digestName, const unsigned char* key, size_t keyLen, const unsigned char* data,
              size_t dataLen, unsigned char* out, size_t* outLen);
// The same over several pieces fed in turn, as if they were one buffer (no joined copy is made).
bool fastHmac(const char* digestName, const unsigned char* key, size_t keyLen, std::initializer_list<ByteView> pieces,
              unsigned char* out, size_t* outLen);

// Drops whatever errors OpenSSL queued, so they don't leak into an unrelated later call.
void clearErrors();
// Random bytes for values sent in the clear (IVs, key ids), from a per-thread block refilled from OpenSSL (each draw
// costs about the same whatever its size). Never for keys. False when the random source fails.
bool publicRandomBytes(unsigned char* out, size_t count);
// An upper-case random UUID text (version 4).
std::string randomUuid();
// The kit's one UTF-8 check.
using ::pelora::isValidUtf8;

}  // namespace pelora::jose_internal
