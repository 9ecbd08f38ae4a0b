/*
 * Wraps OpenSSL in functions that take and return byte strings, from base64 and hashing up to
 * keys, JWE, JWS and X.509 certificates. The layers build on each other: a JWE is made by encoding
 * the header, obtaining a content key (given, agreed by ECDH or random), sealing the plaintext
 * with the encoded header as additional data, and joining five base64url parts. Generating,
 * encrypting, signing and loading keys or certificates throw CryptoError on failure, while
 * decoding, decrypting and verifying report bad input as an empty optional or false. The functions
 * keep no state between calls, apart from OpenSSL's own error queue, which fail() empties after
 * reading it.
 */
#include "sandbox/SandboxCrypto.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>

namespace pelora::sandbox::crypto {
namespace {

// Turns an OpenSSL free function into a stateless deleter type, so the aliases below need only the
// raw pointer. PKey and Cert differ: they are built with the free function as a second argument.
template <typename T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Bn = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using EcdsaSig = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>>;

// Reports the oldest queued OpenSSL error and drops the rest, so that a later failure does not
// show a stale cause. With an empty queue the message is just `what`.
[[noreturn]] void fail(const std::string& what) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  std::string detail;
  if (code != 0) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    detail = std::string(": ") + buf;
  }
  throw CryptoError(what + detail);
}

const unsigned char* u8(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Takes ownership of the key. Turning null into an exception here lets the generators pass
// OpenSSL's result straight in.
PKey wrap(EVP_PKEY* k) {
  if (k == nullptr) fail("no key");
  return PKey(k, EVP_PKEY_free);
}

std::string bioText(BIO* bio) {
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, so the text is copied out by length before the
  // caller's BIO is freed.
  long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(n));
}

// Big-endian, as the key derivation needs for its counter and lengths: 256 becomes 00 00 01 00.
std::string be32(std::uint32_t v) {
  std::string out(4, '\0');
  out[0] = static_cast<char>(v >> 24);
  out[1] = static_cast<char>(v >> 16);
  out[2] = static_cast<char>(v >> 8);
  out[3] = static_cast<char>(v);
  return out;
}

std::string be64(std::uint64_t v) {
  std::string out(8, '\0');
  // Fills from the last byte backwards, taking the lowest eight bits each time, which gives
  // big-endian order.
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<char>(v & 0xff);
    v >>= 8;
  }
  return out;
}

// The authentication tag of A128CBC-HS256: HMAC over additional data, IV, ciphertext and the
// additional data's length in bits, cut to the first 16 of 32 bytes. The length fixes where the
// additional data ends; 20 bytes of it are written as 160. Encryption and decryption both use
// this, so the two must change together.
std::string cbcHmacTag(std::string_view macKey, std::string_view aad, std::string_view iv, std::string_view ct) {
  std::string input;
  input.append(aad).append(iv).append(ct).append(be64(static_cast<std::uint64_t>(aad.size()) * 8));
  return hmacSha256(macKey, input).substr(0, 16);
}

// Writes the number big-endian, padded on the left with zeros to exactly `len` bytes. Without the
// padding, a coordinate or signature half that begins with a zero byte would come out short. A
// number that needs more than `len` bytes throws.
std::string bnBytes(const BIGNUM* bn, int len) {
  std::string out(static_cast<std::size_t>(len), '\0');
  if (BN_bn2binpad(bn, reinterpret_cast<unsigned char*>(out.data()), len) != len) fail("number too large");
  return out;
}

std::size_t encKeyBytes(const std::string& enc) {
  // 32 bytes although the cipher is AES-128, because the key holds two halves of 16: the first for
  // the HMAC, the second for AES.
  if (enc == "A128CBC-HS256") return 32;
  if (enc == "A128GCM") return 16;
  if (enc == "A256GCM") return 32;
  // This refusal also covers seal(), which treats every name other than A128CBC-HS256 as GCM.
  throw CryptoError("unsupported enc " + enc);
}

}  // namespace

// ---------------------------------------------------------------- encodings

std::string base64UrlEncode(std::string_view bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Four characters for each started group of three bytes. The output has no padding, so this is
  // an upper bound.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < size because size() - 2 would wrap round for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (u8(bytes)[i] << 16) | (u8(bytes)[i + 1] << 8) | u8(bytes)[i + 2];
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  // One byte left gives two characters, the second carrying four zero bits: "f" (0x66) splits into
  // 25 and 32 and becomes "Zg".
  if (bytes.size() - i == 1) {
    unsigned v = u8(bytes)[i] << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
  } else if (bytes.size() - i == 2) {
    // Two bytes left give three characters, the last carrying two zero bits: "fo" becomes "Zm8".
    unsigned v = (u8(bytes)[i] << 16) | (u8(bytes)[i + 1] << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
  }
  return out;
}

// Strict base64url: padding, white space and the characters + and / are refused. Empty text
// decodes to an empty string, which differs from the empty optional for bad text. Each byte string
// has one accepted spelling: "Zg" decodes to "f", while "Zh" is refused because its spare bits are
// not zero.
std::optional<std::string> base64UrlDecode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
  };
  // A remainder of one character holds only six bits, too few for a byte, so no encoder produces
  // such a length.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) return std::nullopt;
    // Bits already written out are left in place and shift off the top. That is harmless because
    // acc is unsigned and at most its lowest 12 bits are read.
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  // Leftover bits must be zero, or the text is not a canonical encoding.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

std::string base64Encode(std::string_view bytes) {
  // The extra byte is for the terminating NUL that EVP_EncodeBlock writes but does not count.
  // Three input bytes need a buffer of 5, and the resize leaves 4.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), u8(bytes), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Takes the standard and the URL alphabet, even mixed, with or without padding. Everything is
// mapped to the URL alphabet and handed to base64UrlDecode, so its checks on length and spare bits
// hold here too.
std::optional<std::string> base64Decode(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  std::size_t pad = 0;
  while (!s.empty() && s.back() == '=') {
    s.pop_back();
    ++pad;
  }
  // Base64 pads with at most two signs. An '=' elsewhere than at the end stays in the text and
  // fails in base64UrlDecode.
  if (pad > 2) return std::nullopt;
  std::string url = s;
  for (char& c : url) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return base64UrlDecode(url);
}

std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // Read as unsigned char so that bytes from 0x80 up do not give a negative index: 0xAF yields
  // "af".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// ---------------------------------------------------------------- primitives

std::string randomBytes(std::size_t count) {
  std::string out(count, '\0');
  // A count of zero skips OpenSSL and returns an empty string.
  if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
    fail("random bytes");
  return out;
}

std::string randomUuid(bool upperCase) {
  std::string b = randomBytes(16);
  // The high half of byte 6 is the UUID version, here 4 for random: 0xE7 becomes 0x47.
  b[6] = static_cast<char>((b[6] & 0x0f) | 0x40);
  // The two top bits of byte 8 are the variant and must be 10, so the fourth group starts with 8,
  // 9, a or b: 0xFF becomes 0xBF.
  b[8] = static_cast<char>((b[8] & 0x3f) | 0x80);
  std::string h = hex(b);
  std::string out = h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" +
                    h.substr(20, 12);
  if (upperCase)
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string sha256(std::string_view data) {
  std::string out(32, '\0');
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(out.data()), &len, EVP_sha256(),
                 nullptr) != 1)
    fail("sha256");
  return out;
}

std::string hmacSha256(std::string_view key, std::string_view data) {
  std::string out(32, '\0');
  unsigned int len = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), u8(data), data.size(),
           reinterpret_cast<unsigned char*>(out.data()), &len) == nullptr)
    fail("hmac");
  return out;
}

// The lengths must be compared first, since CRYPTO_memcmp reads a.size() bytes from both sides.
// Only the byte comparison takes constant time; unequal lengths return at once.
bool constantTimeEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// ---------------------------------------------------------------- keys

PKey generateEcKey() { return wrap(EVP_EC_gen("P-256")); }

PKey generateRsaKey(int bits) { return wrap(EVP_RSA_gen(static_cast<unsigned>(bits))); }

// False for a null key as well as for other key types. The JWS functions choose between ECDSA and
// RSA-PSS by this answer.
bool isEcKey(const PKey& key) { return key && EVP_PKEY_is_a(key.get(), "EC"); }

nlohmann::json ecPublicJwk(const PKey& key) {
  // Both start as null, which tells OpenSSL to allocate the numbers; the caller then owns them.
  BIGNUM* x = nullptr;
  BIGNUM* y = nullptr;
  if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_EC_PUB_X, &x) != 1 ||
      EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_EC_PUB_Y, &y) != 1) {
    // The second read may fail after the first has allocated x. Nothing owns x yet and fail()
    // throws, so it is freed here; BN_free accepts null.
    BN_free(x);
    fail("EC coordinates");
  }
  Bn bx(x), by(y);
  return {{"kty", "EC"},
          {"crv", "P-256"},
          {"x", base64UrlEncode(bnBytes(bx.get(), 32))},
          {"y", base64UrlEncode(bnBytes(by.get(), 32))}};
}

// Rebuilds a P-256 public key from a peer's JWK. Missing or non-string members, another curve, and
// coordinates that are not exactly 32 bytes each throw CryptoError before OpenSSL sees them.
PKey ecPublicKeyFromJwk(const nlohmann::json& jwk) {
  if (!jwk.is_object()) throw CryptoError("JWK is not an object");
  auto text = [&](const char* name) -> std::string {
    auto it = jwk.find(name);
    if (it == jwk.end() || !it->is_string()) throw CryptoError(std::string("JWK lacks ") + name);
    return it->get<std::string>();
  };
  if (text("kty") != "EC" || text("crv") != "P-256") throw CryptoError("JWK is not a P-256 EC key");
  auto x = base64UrlDecode(text("x"));
  auto y = base64UrlDecode(text("y"));
  if (!x || !y || x->size() != 32 || y->size() != 32) throw CryptoError("JWK coordinates are not 32 bytes");
  // The uncompressed point format: a 0x04 marker followed by x and y, 65 bytes in all.
  std::string point = std::string(1, '\x04') + *x + *y;
  // These entries only point at the group name and at `point`, so `point` must stay alive and
  // unchanged until EVP_PKEY_fromdata has returned.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>("prime256v1"), 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()), OSSL_PARAM_END};
  PKeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params) != 1)
    fail("EC point is not on P-256");
  PKey key = wrap(raw);
  // Checks explicitly that the point is valid for the curve before the key leaves this function,
  // so key agreement can rely on it.
  PKeyCtx check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!check || EVP_PKEY_public_check(check.get()) != 1) fail("EC point is not on P-256");
  return key;
}

// The DER includes the algorithm identifier, so publicKeyFromSpkiDer can read it back without
// being told the key type. OpenSSL allocates the buffer because `der` starts as null; it is copied
// and then freed with OPENSSL_free.
std::string publicKeySpkiDer(const PKey& key) {
  unsigned char* der = nullptr;
  int n = i2d_PUBKEY(key.get(), &der);
  if (n <= 0) fail("SPKI");
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  return out;
}

// For an RSA key this is the bare modulus and exponent without an algorithm identifier. The
// reader, rsaPublicKeyFromPkcs1Der, therefore has to name the type itself.
std::string rsaPublicKeyPkcs1Der(const PKey& key) {
  unsigned char* der = nullptr;
  int n = i2d_PublicKey(key.get(), &der);
  if (n <= 0) fail("RSAPublicKey");
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  return out;
}

// No cipher and no passphrase are passed, so the private key is written unencrypted.
std::string privateKeyPem(const PKey& key) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    fail("private key PEM");
  return bioText(bio.get());
}

PKey publicKeyFromSpkiDer(std::string_view der) {
  // A separate pointer variable is needed because the d2i functions move it past the bytes they
  // read.
  const unsigned char* p = u8(der);
  EVP_PKEY* k = d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
  if (k == nullptr) fail("SubjectPublicKeyInfo");
  return PKey(k, EVP_PKEY_free);
}

// The scalar is read as a big-endian number. Only the curve name and this number go into the key;
// no public point is supplied.
PKey ecPrivateKeyFromScalar(std::string_view scalar) {
  Bn priv(BN_bin2bn(u8(scalar), static_cast<int>(scalar.size()), nullptr));
  std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>> bld(OSSL_PARAM_BLD_new());
  if (!priv || !bld || OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv.get()) != 1)
    fail("EC private key");
  // The builder only refers to `priv` until this call copies the values out, so both must still be
  // alive here.
  std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>> params(OSSL_PARAM_BLD_to_param(bld.get()));
  PKeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_KEYPAIR, params.get()) != 1)
    fail("EC private key");
  return wrap(raw);
}

PKey rsaPublicKeyFromPkcs1Der(std::string_view der) {
  const unsigned char* p = u8(der);
  EVP_PKEY* k = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size()));
  if (k == nullptr) fail("RSAPublicKey");
  return PKey(k, EVP_PKEY_free);
}

// ---------------------------------------------------------------- key agreement

std::string ecdhSharedSecret(const PKey& privateKey, const PKey& peerPublicKey) {
  // The first derive call asks for the size, the second writes the secret. For P-256 that is the x
  // coordinate of the shared point, 32 bytes with leading zeros kept. It is raw key material,
  // which encryptEcdhEs passes through concatKdfSha256 before use.
  PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, privateKey.get(), nullptr));
  std::size_t len = 0;
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peerPublicKey.get()) != 1 ||
      EVP_PKEY_derive(ctx.get(), nullptr, &len) != 1)
    fail("ECDH");
  std::string z(len, '\0');
  if (EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char*>(z.data()), &len) != 1) fail("ECDH");
  z.resize(len);
  return z;
}

// Concat KDF with SHA-256: hashes counter, shared secret and otherInfo until enough bits are
// there, then cuts to length. 256 bits take one round, 512 take two, and 128 use the first half of
// one round. The length in front of apu and apv keeps the two apart. Both sides must pass the same
// values, keyBits included, since it is hashed too.
std::string concatKdfSha256(std::string_view z, std::size_t keyBits, std::string_view apu, std::string_view apv) {
  std::string otherInfo;
  otherInfo += be32(0);  // AlgorithmID: empty
  otherInfo += be32(static_cast<std::uint32_t>(apu.size()));
  otherInfo.append(apu);
  otherInfo += be32(static_cast<std::uint32_t>(apv.size()));
  otherInfo.append(apv);
  otherInfo += be32(static_cast<std::uint32_t>(keyBits));
  std::string out;
  // The counter starts at 1, not 0, as the scheme requires; another start would give a key the
  // peer does not derive.
  for (std::uint32_t counter = 1; out.size() * 8 < keyBits; ++counter) {
    std::string input = be32(counter);
    input.append(z).append(otherInfo);
    out += sha256(input);
  }
  out.resize(keyBits / 8);
  return out;
}

// ---------------------------------------------------------------- content encryption

Sealed aesCbcHmacEncrypt(std::string_view cek, std::string_view iv, std::string_view aad, std::string_view plaintext) {
  // The first 16 bytes of the key go to the HMAC and the last 16 to AES. Swapping them would still
  // round-trip here but fail with any other implementation.
  if (cek.size() != 32 || iv.size() != 16) throw CryptoError("A128CBC-HS256 needs a 32-byte key and a 16-byte IV");
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  // CBC padding adds 1 to 16 bytes, so 16 spare bytes suffice: 20 bytes of plaintext become 32,
  // and so do 16.
  std::string ct(plaintext.size() + 16, '\0');
  int n1 = 0, n2 = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, u8(cek.substr(16)), u8(iv)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(ct.data()), &n1, u8(plaintext),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(ct.data()) + n1, &n2) != 1)
    fail("AES-CBC encrypt");
  ct.resize(static_cast<std::size_t>(n1 + n2));
  // The tag covers the finished ciphertext with its padding, so it is computed after the resize.
  return {ct, cbcHmacTag(cek.substr(0, 16), aad, iv, ct)};
}

std::optional<std::string> aesCbcHmacDecrypt(std::string_view cek, std::string_view iv, std::string_view aad,
                                             std::string_view ciphertext, std::string_view tag) {
  if (cek.size() != 32 || iv.size() != 16 || tag.size() != 16) return std::nullopt;
  // The tag is checked before anything is decrypted, so altered data does not reach the padding
  // check. A wrong size, a wrong tag and bad padding all give the same empty result.
  if (!constantTimeEqual(cbcHmacTag(cek.substr(0, 16), aad, iv, ciphertext), tag)) return std::nullopt;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  std::string pt(ciphertext.size() + 16, '\0');
  int n1 = 0, n2 = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, u8(cek.substr(16)), u8(iv)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(pt.data()), &n1, u8(ciphertext),
                        static_cast<int>(ciphertext.size())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(pt.data()) + n1, &n2) != 1) {
    // A failed decryption is an ordinary answer here. Its errors are removed so that a later
    // fail() does not report them.
    ERR_clear_error();
    return std::nullopt;
  }
  // Drops the padding and the spare room. An empty plaintext comes back as an empty string, not as
  // an empty optional.
  pt.resize(static_cast<std::size_t>(n1 + n2));
  return pt;
}

Sealed aesGcmEncrypt(std::string_view key, std::string_view iv, std::string_view aad, std::string_view plaintext) {
  // The key length alone picks AES-128 or AES-256.
  const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_gcm() : key.size() == 32 ? EVP_aes_256_gcm() : nullptr;
  if (cipher == nullptr || iv.empty()) throw CryptoError("AES-GCM needs a 16- or 32-byte key and an IV");
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  // GCM adds no padding, so the ciphertext is as long as the plaintext; the tag is kept apart.
  std::string ct(plaintext.size(), '\0');
  std::string tag(16, '\0');
  int n = 0, f = 0;
  // The order matters: choose the cipher, set the IV length, and only then give key and IV, as the
  // length must be known first. The additional data goes in with a null output before the
  // plaintext, and the tag can be read only after the final call.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, u8(key), u8(iv)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &n, u8(aad), static_cast<int>(aad.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(ct.data()), &n, u8(plaintext),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(ct.data()) + n, &f) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, tag.data()) != 1)
    fail("AES-GCM encrypt");
  return {ct, tag};
}

std::optional<std::string> aesGcmDecrypt(std::string_view key, std::string_view iv, std::string_view aad,
                                         std::string_view ciphertext, std::string_view tag) {
  const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_gcm() : key.size() == 32 ? EVP_aes_256_gcm() : nullptr;
  // Only full 16-byte tags are accepted; a shortened one would be easier to match.
  if (cipher == nullptr || iv.empty() || tag.size() != 16) return std::nullopt;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  std::string pt(ciphertext.size(), '\0');
  // A copy, because the control call below takes a non-const pointer.
  std::string t(tag);
  int n = 0, f = 0;
  // Mirrors aesGcmEncrypt, except that the expected tag is set before the final call, which
  // compares it. Plaintext is already in `pt` by then, but it is returned only when that
  // comparison succeeds.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, u8(key), u8(iv)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &n, u8(aad), static_cast<int>(aad.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(pt.data()), &n, u8(ciphertext),
                        static_cast<int>(ciphertext.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, t.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(pt.data()) + n, &f) != 1) {
    ERR_clear_error();
    return std::nullopt;
  }
  return pt;
}

std::string rsaOaep256Encrypt(const PKey& publicKey, std::string_view data) {
  // SHA-256 is set for both OAEP and its mask function, and the decrypting side must match in
  // both. With a 2048-bit key at most 190 bytes fit (256 - 2 * 32 - 2), which is ample for the
  // 32-byte content key wrapped by encryptRsaOaep256.
  PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, publicKey.get(), nullptr));
  std::size_t len = 0;
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &len, u8(data), data.size()) != 1)
    fail("RSA-OAEP-256 encrypt");
  std::string out(len, '\0');
  if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, u8(data), data.size()) != 1)
    fail("RSA-OAEP-256 encrypt");
  out.resize(len);
  return out;
}

std::optional<std::string> rsaOaep256Decrypt(const PKey& privateKey, std::string_view data) {
  PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, privateKey.get(), nullptr));
  std::size_t len = 0;
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_decrypt(ctx.get(), nullptr, &len, u8(data), data.size()) != 1) {
    ERR_clear_error();
    return std::nullopt;
  }
  // The size from the first call is only an upper bound. With a 2048-bit key it is 256, while a
  // wrapped content key turns out to be 32 bytes, so the resize below is needed.
  std::string out(len, '\0');
  if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, u8(data), data.size()) != 1) {
    ERR_clear_error();
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// ---------------------------------------------------------------- compact JWE

std::optional<CompactJwe> parseCompactJwe(std::string_view text) {
  // Splits at every dot and keeps empty parts. A JWE without a wrapped key has two dots in a row
  // after the header and still counts five parts.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 5) return std::nullopt;
  CompactJwe jwe;
  // The header is kept exactly as received because the tag was computed over these characters;
  // dumping the parsed JSON again could order or space it differently.
  jwe.protectedB64 = std::string(parts[0]);
  auto header = base64UrlDecode(parts[0]);
  auto ek = base64UrlDecode(parts[1]);
  auto iv = base64UrlDecode(parts[2]);
  auto ct = base64UrlDecode(parts[3]);
  auto tag = base64UrlDecode(parts[4]);
  if (!header || !ek || !iv || !ct || !tag) return std::nullopt;
  // Parsing without exceptions yields a discarded value for bad JSON, which the object check then
  // refuses. Sizes of IV and tag are left to the decrypt functions.
  jwe.header = nlohmann::json::parse(*header, nullptr, false);
  if (!jwe.header.is_object()) return std::nullopt;
  jwe.encryptedKey = *ek;
  jwe.iv = *iv;
  jwe.ciphertext = *ct;
  jwe.tag = *tag;
  return jwe;
}

namespace {
// An empty `ek` still leaves its place between two dots, so the result has five parts for every
// key method.
std::string assemble(const std::string& headerB64, std::string_view ek, std::string_view iv, const Sealed& s) {
  return headerB64 + "." + base64UrlEncode(ek) + "." + base64UrlEncode(iv) + "." + base64UrlEncode(s.ciphertext) +
         "." + base64UrlEncode(s.tag);
}

// Callers must have passed `enc` through encKeyBytes first. That refuses unknown names and gives
// the key length by which aesGcmEncrypt tells the two GCM variants apart.
Sealed seal(const std::string& enc, std::string_view cek, std::string_view iv, std::string_view aad,
            std::string_view plaintext) {
  if (enc == "A128CBC-HS256") return aesCbcHmacEncrypt(cek, iv, aad, plaintext);
  return aesGcmEncrypt(cek, iv, aad, plaintext);
}
}  // namespace

// Seals with the given 32-byte key and a fresh IV. The cipher is A128CBC-HS256 whatever the header
// says, so the caller's header has to name that one.
std::string encryptDirect(const nlohmann::json& header, std::string_view cek, std::string_view plaintext) {
  std::string headerB64 = base64UrlEncode(header.dump());
  std::string iv = randomBytes(16);
  return assemble(headerB64, "", iv, aesCbcHmacEncrypt(cek, iv, headerB64, plaintext));
}

// Works from the key and the parsed parts alone. It does not look at "alg", "enc" or the encrypted
// key part, so a caller that cares about them checks them in jwe.header.
std::optional<std::string> decryptDirect(const CompactJwe& jwe, std::string_view cek) {
  return aesCbcHmacDecrypt(cek, jwe.iv, jwe.protectedB64, jwe.ciphertext, jwe.tag);
}

// The content key is not sent: it is derived from the ephemeral key and the recipient's key, and
// the header carries the ephemeral public key for the other side. A null `ephemeral` means a fresh
// key pair; passing one fixes the derived key, though the IV stays random.
std::string encryptEcdhEs(const PKey& recipient, std::string_view apv, std::string_view plaintext,
                          const std::string& enc, PKey ephemeral) {
  if (!ephemeral) ephemeral = generateEcKey();
  std::size_t keyBytes = encKeyBytes(enc);
  nlohmann::json header = {
      {"alg", "ECDH-ES"}, {"enc", enc}, {"apv", std::string(apv)}, {"epk", ecPublicJwk(ephemeral)}};
  // The derivation takes bits: A128CBC-HS256 asks for 32 * 8 = 256, A128GCM for 128. apu is empty,
  // and apv enters as the same bytes that stand in the header, so both sides hash alike.
  std::string cek = concatKdfSha256(ecdhSharedSecret(ephemeral, recipient), keyBytes * 8, "", apv);
  std::string headerB64 = base64UrlEncode(header.dump());
  // CBC needs an IV of one 16-byte block; JWE fixes 12 bytes for GCM.
  std::string iv = randomBytes(enc == "A128CBC-HS256" ? 16 : 12);
  return assemble(headerB64, "", iv, seal(enc, cek, iv, headerB64, plaintext));
}

std::string encryptRsaOaep256(const PKey& recipient, std::string_view plaintext) {
  nlohmann::json header = {{"alg", "RSA-OAEP-256"}, {"enc", "A128CBC-HS256"}};
  // A new content key for every message, used as HMAC half and AES half; only this key is
  // encrypted with RSA, not the plaintext.
  std::string cek = randomBytes(32);
  std::string headerB64 = base64UrlEncode(header.dump());
  std::string iv = randomBytes(16);
  return assemble(headerB64, rsaOaep256Encrypt(recipient, cek), iv, aesCbcHmacEncrypt(cek, iv, headerB64, plaintext));
}

// ---------------------------------------------------------------- compact JWS

std::string signJws(const nlohmann::json& header, std::string_view payload, const PKey& key) {
  std::string input = base64UrlEncode(header.dump()) + "." + base64UrlEncode(payload);
  MdCtx md(EVP_MD_CTX_new());
  // Owned by `md` once the init call has set it, so it is not freed separately.
  EVP_PKEY_CTX* pctx = nullptr;
  if (!md || EVP_DigestSignInit(md.get(), &pctx, EVP_sha256(), nullptr, key.get()) != 1) fail("JWS sign init");
  bool ec = isEcKey(key);
  // PS256 fixes the salt at the digest's length, 32 bytes, so it is set here and in verifyJws
  // alike.
  if (!ec && (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) != 1 ||
              EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) != 1))
    fail("PS256 parameters");
  // The first call gives the largest possible size. A DER-encoded ECDSA signature varies in
  // length, so the real size from the second call must be applied before parsing it.
  std::size_t len = 0;
  if (EVP_DigestSign(md.get(), nullptr, &len, u8(input), input.size()) != 1) fail("JWS sign");
  std::string sig(len, '\0');
  if (EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(sig.data()), &len, u8(input), input.size()) != 1)
    fail("JWS sign");
  sig.resize(len);
  if (ec) {
    // JWS wants r || s, 32 bytes each, not the DER form OpenSSL writes.
    const unsigned char* p = u8(sig);
    EcdsaSig es(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(sig.size())));
    if (!es) fail("ECDSA signature");
    sig = bnBytes(ECDSA_SIG_get0_r(es.get()), 32) + bnBytes(ECDSA_SIG_get0_s(es.get()), 32);
  }
  return input + "." + base64UrlEncode(sig);
}

// Returns the decoded payload only when the signature matches, and an empty optional otherwise.
// The check follows the key's type, as in signJws; the header is covered by the signature but not
// interpreted.
std::optional<std::string> verifyJws(std::string_view compact, const PKey& key) {
  std::size_t d1 = compact.find('.');
  std::size_t d2 = d1 == std::string_view::npos ? d1 : compact.find('.', d1 + 1);
  // Exactly two dots are allowed, so a five-part JWE is turned away here.
  if (d2 == std::string_view::npos || compact.find('.', d2 + 1) != std::string_view::npos) return std::nullopt;
  std::string_view input = compact.substr(0, d2);
  auto payload = base64UrlDecode(compact.substr(d1 + 1, d2 - d1 - 1));
  auto sig = base64UrlDecode(compact.substr(d2 + 1));
  if (!payload || !sig) return std::nullopt;
  bool ec = isEcKey(key);
  std::string der = *sig;
  if (ec) {
    // r and s take 32 bytes each. OpenSSL verifies the DER form, so the two halves are converted
    // back below.
    if (sig->size() != 64) return std::nullopt;
    EcdsaSig es(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(u8(*sig), 32, nullptr);
    BIGNUM* s = BN_bin2bn(u8(*sig) + 32, 32, nullptr);
    // ECDSA_SIG_set0 takes over r and s only when it succeeds; on any failure they still belong to
    // this function and are freed here.
    if (!es || !r || !s || ECDSA_SIG_set0(es.get(), r, s) != 1) {
      BN_free(r);
      BN_free(s);
      return std::nullopt;
    }
    unsigned char* out = nullptr;
    int n = i2d_ECDSA_SIG(es.get(), &out);
    if (n <= 0) return std::nullopt;
    der.assign(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
    OPENSSL_free(out);
  }
  MdCtx md(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  if (!md || EVP_DigestVerifyInit(md.get(), &pctx, EVP_sha256(), nullptr, key.get()) != 1) return std::nullopt;
  if (!ec && (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) != 1 ||
              EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) != 1))
    return std::nullopt;
  // Only 1 means a match: 0 is a wrong signature and a negative value an error. The text checked
  // is the encoded header and payload as received.
  int ok = EVP_DigestVerify(md.get(), u8(der), der.size(), u8(input), input.size());
  ERR_clear_error();
  if (ok != 1) return std::nullopt;
  return payload;
}

// ---------------------------------------------------------------- certificates

Cert makeCertificate(const CertSpec& spec, const PKey& subjectKey, const Cert& issuer, const PKey& issuerKey) {
  Cert cert(X509_new(), X509_free);
  if (!cert) fail("X509_new");
  X509* x = cert.get();
  // The field counts from zero, so 2 means version 3, the one that allows extensions.
  X509_set_version(x, 2);
  std::string serial = randomBytes(16);
  // A set top bit would make the serial number negative or add a byte in DER, so it is cleared to
  // keep it positive within 16 bytes.
  serial[0] = static_cast<char>(serial[0] & 0x7f);
  Bn bn(BN_bin2bn(u8(serial), static_cast<int>(serial.size()), nullptr));
  if (!bn || BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(x)) == nullptr) fail("serial");
  // Valid from an hour ago, so that a client whose clock runs slightly behind still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_time_adj_ex(X509_getm_notAfter(x), spec.validDays, 0, nullptr);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Pelora Sandbox"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, u8(spec.commonName), static_cast<int>(spec.commonName.size()),
                             -1, 0);
  // Chain building matches this name against the issuer's subject, so it is copied from there
  // rather than composed again.
  X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer.get()) : name);
  if (X509_set_pubkey(x, subjectKey.get()) != 1) fail("set public key");

  X509V3_CTX ctx;
  // Gives the extension code the issuer and subject certificates, from which it works out the key
  // identifiers.
  X509V3_set_ctx(&ctx, issuer ? issuer.get() : x, x, nullptr, nullptr, 0);
  std::vector<std::pair<int, std::string>> exts;
  if (spec.isCa) {
    exts.push_back({NID_basic_constraints, "critical,CA:TRUE"});
    exts.push_back({NID_key_usage, "critical,keyCertSign,cRLSign,digitalSignature"});
  } else {
    exts.push_back({NID_basic_constraints, "critical,CA:FALSE"});
    exts.push_back({NID_key_usage, spec.tlsServer ? "critical,digitalSignature,keyEncipherment"
                                                  : "critical,digitalSignature"});
  }
  if (spec.tlsServer) {
    // Clients compare the host they connect to with these names; an IP address needs an entry of
    // its own kind.
    exts.push_back({NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"});
    exts.push_back({NID_ext_key_usage, "serverAuth"});
  }
  // The identifier is a hash of the public key, so the key must have been set before the loop
  // below runs.
  exts.push_back({NID_subject_key_identifier, "hash"});
  for (auto& [nid, value] : exts) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (ext == nullptr) fail("extension");
    // X509_add_ext stores a copy, so the original is freed right after.
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Points at the issuer's subject key identifier. "keyid:always" fails if the issuer has none;
  // issuers made by this function carry one.
  if (issuer) {
    X509_EXTENSION* aki = X509V3_EXT_conf_nid(nullptr, &ctx, NID_authority_key_identifier, "keyid:always");
    if (aki == nullptr) fail("authority key identifier");
    X509_add_ext(x, aki, -1);
    X509_EXTENSION_free(aki);
  }
  // Signing comes last because the signature covers every field and extension set above.
  if (X509_sign(x, issuerKey.get(), EVP_sha256()) <= 0) fail("certificate signature");
  return cert;
}

std::string certificatePem(const Cert& cert) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert.get()) != 1) fail("certificate PEM");
  return bioText(bio.get());
}

std::string certificateDer(const Cert& cert) {
  unsigned char* der = nullptr;
  int n = i2d_X509(cert.get(), &der);
  if (n <= 0) fail("certificate DER");
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  return out;
}

Cert certificateFromDer(std::string_view der) {
  const unsigned char* p = u8(der);
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (x == nullptr) fail("certificate DER");
  return Cert(x, X509_free);
}

PKey certificatePublicKey(const Cert& cert) {
  // X509_get_pubkey hands out its own reference, so the returned key may outlive the certificate.
  EVP_PKEY* k = X509_get_pubkey(cert.get());
  if (k == nullptr) fail("certificate key");
  return PKey(k, EVP_PKEY_free);
}

// chain[0] is the certificate to verify and the others are helpers for reaching a root. They count
// as untrusted: the path must end at one of `roots`. An empty chain or root list is false.
bool verifyChain(const std::vector<Cert>& chain, const std::vector<Cert>& roots) {
  if (chain.empty() || roots.empty()) return false;
  std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>> store(X509_STORE_new());
  for (auto& r : roots) X509_STORE_add_cert(store.get(), r.get());
  // The stack only borrows the certificates, which stay owned by `chain`. That is why sk_X509_free
  // below releases the stack alone and not its elements.
  STACK_OF(X509)* untrusted = sk_X509_new_null();
  for (std::size_t i = 1; i < chain.size(); ++i) sk_X509_push(untrusted, chain[i].get());
  std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>> ctx(X509_STORE_CTX_new());
  bool ok = ctx && X509_STORE_CTX_init(ctx.get(), store.get(), chain[0].get(), untrusted) == 1 &&
            X509_verify_cert(ctx.get()) == 1;
  sk_X509_free(untrusted);
  ERR_clear_error();
  return ok;
}

}  // namespace pelora::sandbox::crypto
