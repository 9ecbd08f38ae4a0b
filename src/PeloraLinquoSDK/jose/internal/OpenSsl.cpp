/*
 * Builds, checks, exports and uses EC and RSA keys through OpenSSL 3's provider interface, and
 * supplies digests, ciphers, HMAC and random bytes to the rest of the layer. Raw EC material
 * enters through ecPublicFromPoint or ecPrivateFromScalar, which hand out a key only after
 * checking it; wrapKey then moves a finished EVP_PKEY into a shared SecKeyImpl. Curve templates,
 * generation contexts, HMAC contexts and the random block are kept per thread and need no lock,
 * while fetched digests and ciphers are shared by the process behind a mutex. Failure shows in the
 * return value, except in randomUuid, which throws.
 */
#include "PeloraLinquoSDK/jose/internal/OpenSsl.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "PeloraLinquoSDK/jose/JoseError.h"

namespace pelora::jose_internal {

std::optional<SecKey> wrapKey(PkeyPtr pkey, bool isPrivate, std::optional<EcCurve> curve, Bytes point,
                              const EC_KEY* ecKey) {
  if (!pkey) return std::nullopt;
  auto impl = std::make_shared<SecKeyImpl>();
  int id = EVP_PKEY_get_base_id(pkey.get());
  if (id == EVP_PKEY_EC) {
    impl->type = SecKey::Type::ec;
    impl->curve = curve ? curve : curveOfPkey(pkey.get());
    // The point is kept only when its length fits the curve, 65 bytes for P-256 (1 + 2 * 32).
    // Otherwise the field stays empty, which readers of SecKeyImpl take as "not known" rather than
    // as an error.
    if (impl->curve && point.size() == 1 + 2 * coordinateSize(*impl->curve)) impl->point = std::move(point);
    impl->ecKey = ecKey;
  } else if (id == EVP_PKEY_RSA) {
    impl->type = SecKey::Type::rsa;
  } else {
    return std::nullopt;
  }
  impl->bits = EVP_PKEY_get_bits(pkey.get());
  impl->isPrivate = isPrivate;
  // Released only here, after the last early return, so a key of a refused type is still freed by
  // its PkeyPtr. From now on the SecKeyImpl destructor frees it.
  impl->pkey = pkey.release();
  return SecKey(std::move(impl));
}

// The pointer is borrowed: it belongs to the key's SecKeyImpl, so callers must not free it or use
// it after the last SecKey sharing that object is gone.
EVP_PKEY* pkeyOf(const SecKey& key) { return key.impl() ? key.impl()->pkey : nullptr; }

const char* opensslGroupName(EcCurve curve) {
  switch (curve) {
    case EcCurve::P256:
      return "prime256v1";
    case EcCurve::P384:
      return "secp384r1";
    case EcCurve::P521:
      return "secp521r1";
  }
  return "";
}

std::optional<EcCurve> curveOfPkey(const EVP_PKEY* pkey) {
  char name[64] = {0};
  size_t len = 0;
  if (EVP_PKEY_get_utf8_string_param(pkey, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &len) != 1) {
    clearErrors();
    return std::nullopt;
  }
  std::string_view n(name, len);
  // OpenSSL may report a curve by its SECG/X9.62 name or its NIST name, so both spellings are
  // accepted. Any other group gives none, even though the key itself may be a valid EC key.
  if (n == "prime256v1" || n == "P-256") return EcCurve::P256;
  if (n == "secp384r1" || n == "P-384") return EcCurve::P384;
  if (n == "secp521r1" || n == "P-521") return EcCurve::P521;
  return std::nullopt;
}

namespace {

// Assembles a key from named parameters; a null `scalar` asks for a public key, otherwise for a
// key pair. It doesn't prove that the scalar belongs to the point, and it leaves OpenSSL's errors
// queued, so the caller does both the checking and the clearing.
PkeyPtr fromData(EcCurve curve, const Bytes& point, const ByteView* scalar) {
  ParamBldPtr bld(OSSL_PARAM_BLD_new());
  if (!bld) return nullptr;
  // Declared outside the block that fills it because the builder only refers to pushed values
  // until OSSL_PARAM_BLD_to_param copies them. Freed any earlier, the scalar would be read after
  // its release.
  BnPtr priv;
  if (!OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, opensslGroupName(curve), 0) ||
      !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size())) {
    return nullptr;
  }
  if (scalar) {
    // A number from the secure allocator also makes the builder place its copy of the scalar in
    // secure memory, when OpenSSL's secure heap is in use.
    priv.reset(BN_secure_new());
    if (!priv || !BN_bin2bn(scalar->data(), static_cast<int>(scalar->size()), priv.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv.get())) {
      return nullptr;
    }
  }
  ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return nullptr;
  EVP_PKEY* raw = nullptr;
  if (EVP_PKEY_fromdata(ctx.get(), &raw, scalar ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    return nullptr;
  }
  return PkeyPtr(raw);
}

}  // namespace

namespace {

// A parameters-only key per curve and thread; duplicating it is much cheaper than setting up the curve again.
const EVP_PKEY* curveTemplate(EcCurve curve) {
  // Indexed by the enum's value, so EcCurve must keep its three values within 0 to 2. A failed
  // set-up leaves the slot null and the next call tries again.
  thread_local PkeyPtr templates[3];
  PkeyPtr& t = templates[static_cast<int>(curve)];
  if (!t) {
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* raw = nullptr;
    if (ctx && EVP_PKEY_paramgen_init(ctx.get()) == 1 &&
        EVP_PKEY_CTX_set_group_name(ctx.get(), opensslGroupName(curve)) == 1 &&
        EVP_PKEY_paramgen(ctx.get(), &raw) == 1) {
      t.reset(raw);
    }
  }
  return t.get();
}

}  // namespace

PkeyPtr ecPublicFromPoint(EcCurve curve, const Bytes& point) {
  const size_t n = coordinateSize(curve);
  if (point.size() != 1 + 2 * n || point[0] != 0x04) return nullptr;
  const EVP_PKEY* tmpl = curveTemplate(curve);
  // Works on a duplicate because setting the public key changes the object; the template must stay
  // without a key for the next caller.
  PkeyPtr key(tmpl ? EVP_PKEY_dup(const_cast<EVP_PKEY*>(tmpl)) : nullptr);
  // This is the one point check: decoding refuses coordinates outside the field and a point that is not on the
  // curve, and the uncompressed form (0x04 || X || Y) can't encode the point at infinity. The curves have cofactor 1,
  // so that is the full public-key check; a second one (EVP_PKEY_public_check_quick) would only repeat it.
  if (key && EVP_PKEY_set1_encoded_public_key(key.get(), point.data(), point.size()) != 1) key.reset();
  if (!key) {
    clearErrors();
    return nullptr;
  }
  return key;
}

PkeyPtr ecPrivateFromScalar(EcCurve curve, const Bytes& point, ByteView scalar) {
  const size_t n = coordinateSize(curve);
  // The scalar must have the full field length, leading zeros included: a 31-byte scalar for P-256
  // is refused, not padded.
  if (point.size() != 1 + 2 * n || point[0] != 0x04 || scalar.size() != n) return nullptr;
  PkeyPtr key = fromData(curve, point, &scalar);
  if (!key) {
    clearErrors();
    return nullptr;
  }
  PkeyCtxPtr check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  // Three separate questions: is the point on the curve, is the scalar in the range the group
  // order allows, and does the scalar times the generator give this point. Without the last, a
  // valid scalar paired with someone else's valid point would pass.
  if (!check || EVP_PKEY_public_check_quick(check.get()) != 1 || EVP_PKEY_private_check(check.get()) != 1 ||
      EVP_PKEY_pairwise_check(check.get()) != 1) {
    clearErrors();
    return nullptr;
  }
  return key;
}

bool ecCoordinates(const EVP_PKEY* pkey, EcCurve curve, Bytes& x, Bytes& y, SecretBytes* d) {
  const size_t n = coordinateSize(curve);
  // One uncompressed point export is several times cheaper than asking for X and Y separately.
  unsigned char point[1 + 2 * 66];
  size_t len = 0;
  // The buffer holds the largest case, P-521 with 1 + 2 * 66 = 133 bytes. The exact length test
  // also catches a key whose curve differs from `curve`. For P-256, X is then bytes 1 to 32 and Y
  // bytes 33 to 64.
  bool ok = encodedPublicPoint(pkey, point, sizeof point, &len) && len == 1 + 2 * n && point[0] == 0x04;
  if (ok) {
    x.assign(point + 1, point + 1 + n);
    y.assign(point + 1 + n, point + len);
  }
  // The scalar is read last, so when this step fails `x` and `y` are already filled; callers must
  // go by the result, not by the contents.
  if (ok && d) ok = ecScalar(pkey, curve, *d);
  if (!ok) clearErrors();
  return ok;
}

bool ecScalar(const EVP_PKEY* pkey, EcCurve curve, SecretBytes& d) {
  const size_t n = coordinateSize(curve);
  BIGNUM* bd = nullptr;
  bool ok = EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_PRIV_KEY, &bd) == 1;
  BnPtr pd(bd);
  if (ok) {
    d.assign(n, 0);
    // Pads on the left with zeros, so a scalar that happens to be small still takes `n` bytes. A
    // number too large for `n` bytes makes the call return -1 and the method fail.
    ok = BN_bn2binpad(pd.get(), d.data(), static_cast<int>(n)) == static_cast<int>(n);
  }
  if (!ok) clearErrors();
  return ok;
}

PkeyPtr publicHalf(const EVP_PKEY* pkey, std::optional<EcCurve> knownCurve, Bytes* pointOut) {
  PkeyPtr out;
  if (EVP_PKEY_get_base_id(pkey) == EVP_PKEY_EC) {
    auto curve = knownCurve ? knownCurve : curveOfPkey(pkey);
    unsigned char point[1 + 2 * 66];
    size_t len = 0;
    if (curve && encodedPublicPoint(pkey, point, sizeof point, &len)) {
      Bytes encoded(point, point + len);
      // Rebuilding from the encoded point alone is what leaves the private scalar behind, and it
      // puts the point through the same check as one received from outside.
      out = ecPublicFromPoint(*curve, encoded);
      if (out && pointOut) *pointOut = std::move(encoded);
    }
  } else if (EVP_PKEY_get_base_id(pkey) == EVP_PKEY_RSA) {
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_N, &n);
    EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_E, &e);
    // Takes ownership of both numbers before anything is tested. The results of the two reads
    // aren't looked at because a failed read leaves its pointer null, which the next condition
    // catches.
    BnPtr bn(n), be(e);
    ParamBldPtr bld(OSSL_PARAM_BLD_new());
    if (bn && be && bld && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bn.get()) &&
        OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, be.get())) {
      ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
      PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
      EVP_PKEY* raw = nullptr;
      if (params && ctx && EVP_PKEY_fromdata_init(ctx.get()) == 1 &&
          EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) == 1) {
        out.reset(raw);
      }
    }
  }
  if (!out) clearErrors();
  return out;
}

PkeyPtr generateEc(EcCurve curve) {
  // One key-generation context per thread and curve: setting one up costs more than generating the key.
  thread_local PkeyCtxPtr contexts[3];
  PkeyCtxPtr& ctx = contexts[static_cast<int>(curve)];
  if (!ctx) {
    PkeyCtxPtr fresh(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!fresh || EVP_PKEY_keygen_init(fresh.get()) != 1 ||
        EVP_PKEY_CTX_set_group_name(fresh.get(), opensslGroupName(curve)) != 1) {
      clearErrors();
      return nullptr;
    }
    // Stored only once fully set up, so a half-prepared context is never reused and a failed
    // set-up is retried on the next call.
    ctx = std::move(fresh);
  }
  EVP_PKEY* raw = nullptr;
  if (EVP_PKEY_generate(ctx.get(), &raw) != 1) {
    clearErrors();
    return nullptr;
  }
  return PkeyPtr(raw);
}

SecretBytes ecdh(EVP_PKEY* privateKey, EVP_PKEY* peer) {
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, privateKey, nullptr));
  size_t len = 0;
  // Peers were checked on their curve when their key object was made, so no second (costly) check here.
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer_ex(ctx.get(), peer, 0) != 1 ||
      EVP_PKEY_derive(ctx.get(), nullptr, &len) != 1) {
    clearErrors();
    return {};
  }
  SecretBytes z(len);
  if (EVP_PKEY_derive(ctx.get(), z.data(), &len) != 1) {
    clearErrors();
    return {};
  }
  z.resize(len);
  return z;
}

// The queue belongs to the calling thread, and all of it is dropped, including entries queued
// before the call that failed.
void clearErrors() { ERR_clear_error(); }

namespace {

template <class T, class Fetch>
const T* fetchOnce(const char* name, Fetch fetch) {
  // A small fixed table: the layer uses a handful of names, all string literals. Never destroyed (nor are the
  // fetched objects freed): the kit's background threads may still decrypt while the process exits.
  struct Entry {
    std::string name;
    const T* value;
  };
  static std::mutex lock;
  static std::vector<Entry>& entries = *new std::vector<Entry>();
  // Held across the fetch too, so two threads asking for a new name at once don't both fetch it.
  // The returned pointer stays valid when the vector grows, since entries hold only the address.
  // Failures aren't stored, so a later call tries again.
  std::lock_guard<std::mutex> guard(lock);
  for (const auto& e : entries) {
    if (e.name == name) return e.value;
  }
  T* value = fetch(nullptr, name, nullptr);
  if (!value) {
    clearErrors();
    return nullptr;
  }
  entries.push_back(Entry{name, value});
  return value;
}

}  // namespace

const EVP_MD* fetchedDigest(const char* name) { return fetchOnce<EVP_MD>(name, EVP_MD_fetch); }

const EVP_CIPHER* fetchedCipher(const char* name) { return fetchOnce<EVP_CIPHER>(name, EVP_CIPHER_fetch); }

bool fastHmac(const char* digestName, const unsigned char* key, size_t keyLen, std::initializer_list<ByteView> pieces,
              unsigned char* out, size_t* outLen) {
  // One prepared context per thread and digest; each call works on a cheap copy of it.
  struct Prepared {
    std::string name;
    std::unique_ptr<EVP_MAC_CTX, OsslDeleter<&EVP_MAC_CTX_free>> ctx;
  };
  thread_local std::vector<Prepared> prepared;
  EVP_MAC_CTX* base = nullptr;
  for (const auto& p : prepared) {
    if (p.name == digestName) base = p.ctx.get();
  }
  if (!base) {
    // Never freed, like the table above.
    static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!mac) return false;
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digestName), 0),
                           OSSL_PARAM_construct_end()};
    if (!ctx || EVP_MAC_CTX_set_params(ctx, params) != 1) {
      EVP_MAC_CTX_free(ctx);
      clearErrors();
      return false;
    }
    prepared.push_back(Prepared{digestName, decltype(Prepared::ctx)(ctx)});
    base = ctx;
  }
  // The key is given to the copy only; the prepared context knows just the digest, so no key stays
  // behind in the thread's table.
  std::unique_ptr<EVP_MAC_CTX, OsslDeleter<&EVP_MAC_CTX_free>> ctx(EVP_MAC_CTX_dup(base));
  static const unsigned char kEmpty = 0;
  // A null key pointer would mean "no key given" to EVP_MAC_init, so an empty key is passed as a
  // valid address with length 0.
  bool ok = ctx && EVP_MAC_init(ctx.get(), keyLen ? key : &kEmpty, keyLen, nullptr) == 1;
  for (ByteView piece : pieces) ok = ok && (piece.empty() || EVP_MAC_update(ctx.get(), piece.data(), piece.size()) == 1);
  ok = ok && EVP_MAC_final(ctx.get(), out, outLen, 64) == 1;
  if (!ok) clearErrors();
  return ok;
}

bool fastHmac(const char* digestName, const unsigned char* key, size_t keyLen, const unsigned char* data,
              size_t dataLen, unsigned char* out, size_t* outLen) {
  return fastHmac(digestName, key, keyLen, {ByteView(data, dataLen)}, out, outLen);
}

namespace {

// Bumped in a forked child, so that it never hands out the bytes its parent holds (or will hand out).
std::atomic<unsigned> gForkGeneration{0};

}  // namespace

bool publicRandomBytes(unsigned char* out, size_t count) {
  static std::once_flag registered;
  // The third argument is the handler run in the child. Registration happens once, before any
  // block is filled, so a fork after the first draw is always noticed.
  std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, [] { gForkGeneration.fetch_add(1); }); });
  struct Block {
    unsigned char bytes[512];
    size_t used = sizeof bytes;
    unsigned generation = 0;
    ~Block() { OPENSSL_cleanse(bytes, sizeof bytes); }
  };
  thread_local Block block;
  if (count > sizeof block.bytes) {
    if (RAND_bytes(out, static_cast<int>(count)) == 1) return true;
    clearErrors();
    return false;
  }
  const unsigned generation = gForkGeneration.load();
  // `used` starts at 512, so a thread's first draw fills the block. With 500 used and 16 wanted,
  // the 12 left are passed over and a new block starts at 0. After a fork the child's copied block
  // carries the old generation, which forces a refill.
  if (block.generation != generation || sizeof block.bytes - block.used < count) {
    if (RAND_bytes(block.bytes, sizeof block.bytes) != 1) {
      clearErrors();
      return false;
    }
    block.used = 0;
    block.generation = generation;
  }
  std::memcpy(out, block.bytes + block.used, count);
  // Each byte goes out once and is not kept.
  OPENSSL_cleanse(block.bytes + block.used, count);
  block.used += count;
  return true;
}

std::string randomUuid() {
  unsigned char b[16];
  if (!publicRandomBytes(b, sizeof b)) throw JoseError("random source failed");
  // Sets the version in the high half of byte 6 and the variant in the top two bits of byte 8:
  // 0xAB becomes 0x4B, and 0xC5 becomes 0x85. The other 122 bits stay random.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  // 8-4-4-4-12 upper-case hex digits.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 0x0F];
  }
  return out;
}

}  // namespace pelora::jose_internal
