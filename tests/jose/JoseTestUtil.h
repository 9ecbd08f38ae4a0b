/*
 * Turns test text into bytes, keys and signatures, and back. Hex, base64url and vector-file
 * helpers feed raw data to the JWK builders, which derive or split an EC point and hand base64url
 * coordinates to the library's own key types. The certificate half works as a chain: a generated
 * key goes into makeCert, the returned Cert can be passed as issuer of the next one, and its key
 * can then sign through makeJws. OpenSSL return codes are mostly not checked, so callers are
 * expected to pass well-formed input.
 */
#pragma once
// Helpers for the JOSE tests: hex, vector files, and certificates/signatures made with OpenSSL.

#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "PeloraLinquoSDK/jose/Base64Url.h"
#include "PeloraLinquoSDK/jose/Bytes.h"
#include "PeloraLinquoSDK/jose/Jwk.h"
#include "PeloraLinquoSDK/jose/internal/OpenSsl.h"

namespace pelora::jose_test {

// Whitespace is dropped first, so "0a 1F" gives the two bytes 0x0a and 0x1f. A digit left without
// a partner at the end is ignored: "abc" gives just 0xab.
inline Bytes hex(const std::string& h) {
  Bytes out;
  std::string clean;
  for (char c : h) {
    // The cast matters because isspace is undefined for a negative char.
    if (!isspace(static_cast<unsigned char>(c))) clean += c;
  }
  for (size_t i = 0; i + 1 < clean.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(clean.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string toHex(ByteView b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (auto c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

inline Bytes b64u(const std::string& text) {
  auto out = Base64Url::decode(text);
  if (!out) throw std::runtime_error("bad base64url in test data: " + text);
  return *out;
}

inline nlohmann::json loadVectors(const std::string& relative) {
  std::ifstream in(std::string(PELORA_VECTORS_DIR) + "/" + relative);
  if (!in) throw std::runtime_error("missing vector file " + relative);
  return nlohmann::json::parse(in);
}

// A name other than the first two comes out as P521, so callers must sort out unsupported curves
// beforehand.
inline EcCurve curveOfWycheproof(const std::string& name) {
  if (name == "secp256r1") return EcCurve::P256;
  if (name == "secp384r1") return EcCurve::P384;
  return EcCurve::P521;
}

// An EC private JWK from a (possibly zero-led or short) big-endian scalar.
inline EcPrivateJwk privateJwkFromScalar(EcCurve curve, const Bytes& scalarIn) {
  const size_t n = coordinateSize(curve);
  // Bring the scalar to exactly n bytes. With n = 32, a 33-byte value led by zero loses that byte
  // and a 31-byte one gains a zero in front; an overlong value with a nonzero lead keeps its
  // length.
  Bytes scalar = scalarIn;
  while (scalar.size() > n && scalar.front() == 0) scalar.erase(scalar.begin());
  while (scalar.size() < n) scalar.insert(scalar.begin(), 0);
  int nid = curve == EcCurve::P256 ? NID_X9_62_prime256v1 : curve == EcCurve::P384 ? NID_secp384r1 : NID_secp521r1;
  EC_GROUP* group = EC_GROUP_new_by_curve_name(nid);
  EC_POINT* point = EC_POINT_new(group);
  BIGNUM* d = BN_bin2bn(scalar.data(), static_cast<int>(scalar.size()), nullptr);
  // With no second point given, this computes d times the curve's generator, which is the public
  // point.
  EC_POINT_mul(group, point, d, nullptr, nullptr, nullptr);
  // The encoding is one format byte, then X, then Y: for n = 32, 65 bytes with X at 1 to 32 and Y
  // at 33 to 64.
  Bytes encoded(1 + 2 * n);
  EC_POINT_point2oct(group, point, POINT_CONVERSION_UNCOMPRESSED, encoded.data(), encoded.size(), nullptr);
  BN_free(d);
  EC_POINT_free(point);
  EC_GROUP_free(group);
  nlohmann::json j = {{"kty", "EC"},
                      {"crv", curveName(curve)},
                      {"x", Base64Url::encode(Bytes(encoded.begin() + 1, encoded.begin() + 1 + n))},
                      {"y", Base64Url::encode(Bytes(encoded.begin() + 1 + n, encoded.end()))},
                      {"d", Base64Url::encode(scalar)}};
  return EcPrivateJwk::fromJson(j.dump());
}

// An EC public JWK from an uncompressed point; throws JoseError when it is not one.
inline EcPublicJwk publicJwkFromPoint(EcCurve curve, const Bytes& point) {
  const size_t n = coordinateSize(curve);
  // For 32-byte coordinates this accepts 65 bytes led by 4; anything else throws
  // std::invalid_argument.
  if (point.size() != 1 + 2 * n || point[0] != 4) throw std::invalid_argument("not an uncompressed point");
  return EcPublicJwk(curve, Base64Url::encode(Bytes(point.begin() + 1, point.begin() + 1 + n)),
                     Base64Url::encode(Bytes(point.begin() + 1 + n, point.end())));
}

// --- Certificates and signatures for the ACS signed content tests ---

using jose_internal::PkeyPtr;
using jose_internal::X509Ptr;

inline PkeyPtr makeEcKey() { return PkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")); }
// The size is read as a size_t from variadic arguments, so a plain int literal would not do.
inline PkeyPtr makeRsaKey() { return PkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048))); }

struct Cert {
  X509Ptr cert;
  PkeyPtr key;
  Bytes der() const {
    unsigned char* p = nullptr;
    // Given a null pointer, i2d_X509 allocates the buffer itself, hence the OPENSSL_free after the
    // copy.
    int len = i2d_X509(cert.get(), &p);
    Bytes out(p, p + len);
    OPENSSL_free(p);
    return out;
  }
  std::string base64() const { return Base64::encode(der()); }
};

// A certificate for `key`, signed by `issuer` (self-signed when null), valid from notBefore to notAfter (seconds
// from now).
inline Cert makeCert(const std::string& cn, PkeyPtr key, const Cert* issuer, bool ca, long notBefore = -3600,
                     long notAfter = 86400) {
  X509Ptr cert(X509_new());
  // The field counts from zero: 2 means X.509 v3, which extensions need.
  X509_set_version(cert.get(), 2);
  // Shared by all calls in the process, so certificates of one issuer get different serial
  // numbers.
  static long serial = 1;
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), notBefore);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), notAfter);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer->cert.get()) : name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer ? issuer->cert.get() : cert.get(), cert.get(), nullptr, nullptr, 0);
  X509_EXTENSION* bc = X509V3_EXT_conf_nid(nullptr, &ctx, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
  // X509_add_ext stores a copy, so the local extension is still ours to free.
  X509_add_ext(cert.get(), bc, -1);
  X509_EXTENSION_free(bc);
  if (ca) {
    X509_EXTENSION* ku = X509V3_EXT_conf_nid(nullptr, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    X509_add_ext(cert.get(), ku, -1);
    X509_EXTENSION_free(ku);
  }
  // Signing comes last because the signature covers the fields and extensions set above. It also
  // must precede the move of the key into the result.
  X509_sign(cert.get(), issuer ? issuer->key.get() : key.get(), EVP_sha256());
  return Cert{std::move(cert), std::move(key)};
}

// Signs "header.payload" as ES256 (R||S) or PS256 with the key.
inline Bytes signJws(const std::string& alg, EVP_PKEY* key, const std::string& input) {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  // The md context owns pctx, so it is not freed separately. The PSS settings have to go in
  // between this call and the signing.
  EVP_DigestSignInit(md, &pctx, EVP_sha256(), nullptr, key);
  if (alg == "PS256") {
    EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
    EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST);
    EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, EVP_sha256());
  }
  // The first call only reports the maximum length. A DER-encoded ECDSA signature can turn out
  // shorter, so the buffer is trimmed after the second.
  size_t len = 0;
  EVP_DigestSign(md, nullptr, &len, reinterpret_cast<const unsigned char*>(input.data()), input.size());
  Bytes sig(len);
  EVP_DigestSign(md, sig.data(), &len, reinterpret_cast<const unsigned char*>(input.data()), input.size());
  sig.resize(len);
  EVP_MD_CTX_free(md);
  // OpenSSL gives ECDSA signatures as DER, while JWS wants R and S side by side at fixed width.
  // Each is left-padded to 32 bytes, so a 31-byte R gets one leading zero; this fits P-256 keys
  // only.
  if (alg == "ES256") {
    const unsigned char* p = sig.data();
    ECDSA_SIG* s = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(sig.size()));
    Bytes raw(64);
    BN_bn2binpad(ECDSA_SIG_get0_r(s), raw.data(), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(s), raw.data() + 32, 32);
    ECDSA_SIG_free(s);
    return raw;
  }
  return sig;
}

// The signature covers the encoded text, not the raw JSON. The alg argument alone picks the
// signing method and is not compared with the header, so a test can make the two disagree.
inline std::string makeJws(const nlohmann::json& header, const std::string& payload, const std::string& alg,
                           EVP_PKEY* key) {
  std::string input = Base64Url::encode(header.dump()) + "." + Base64Url::encode(payload);
  return input + "." + Base64Url::encode(signJws(alg, key, input));
}

}  // namespace pelora::jose_test
