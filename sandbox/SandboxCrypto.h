// The sandbox's own small JOSE and PKI toolkit, written straight over OpenSSL. The sandbox plays independent peers
// (directory server, ACS) that check the kit, so it deliberately shares no code with the kit.
// Internal to the sandbox and its tests: byte strings travel as std::string. Every function is thread-safe.
// Failures throw CryptoError unless the function says it returns an empty optional.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace pelora::sandbox::crypto {

struct CryptoError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using PKey = std::shared_ptr<EVP_PKEY>;
using Cert = std::shared_ptr<X509>;

// --- encodings
std::string base64UrlEncode(std::string_view bytes);  // no padding
// Strict: only the base64url alphabet, no padding, no blanks. Empty optional on anything else.
std::optional<std::string> base64UrlDecode(std::string_view text);
std::string base64Encode(std::string_view bytes);  // standard alphabet, padded
std::optional<std::string> base64Decode(std::string_view text);
std::string hex(std::string_view bytes);

// --- primitives
std::string randomBytes(std::size_t count);
std::string randomUuid(bool upperCase = false);
std::string sha256(std::string_view data);
std::string hmacSha256(std::string_view key, std::string_view data);
bool constantTimeEqual(std::string_view a, std::string_view b);

// --- keys
PKey generateEcKey();  // P-256
PKey generateRsaKey(int bits = 2048);
bool isEcKey(const PKey& key);
nlohmann::json ecPublicJwk(const PKey& key);  // {"kty","crv","x","y"}
// Reads a P-256 public JWK; refuses other curves, bad coordinates and points off the curve.
PKey ecPublicKeyFromJwk(const nlohmann::json& jwk);
std::string publicKeySpkiDer(const PKey& key);      // SubjectPublicKeyInfo
std::string rsaPublicKeyPkcs1Der(const PKey& key);  // RSAPublicKey
std::string privateKeyPem(const PKey& key);
PKey publicKeyFromSpkiDer(std::string_view der);
// A P-256 private key from its 32-byte scalar (for known-answer tests).
PKey ecPrivateKeyFromScalar(std::string_view scalar);
PKey rsaPublicKeyFromPkcs1Der(std::string_view der);

// --- key agreement: ECDH Z, and the single-step Concat KDF with an empty AlgorithmID and raw party infos
std::string ecdhSharedSecret(const PKey& privateKey, const PKey& peerPublicKey);
std::string concatKdfSha256(std::string_view z, std::size_t keyBits, std::string_view apu, std::string_view apv);

// --- content encryption. `aad` is used as given.
struct Sealed {
  std::string ciphertext;
  std::string tag;
};
Sealed aesCbcHmacEncrypt(std::string_view cek, std::string_view iv, std::string_view aad, std::string_view plaintext);
// MAC checked in constant time before any decryption; empty optional on any failure.
std::optional<std::string> aesCbcHmacDecrypt(std::string_view cek, std::string_view iv, std::string_view aad,
                                             std::string_view ciphertext, std::string_view tag);
Sealed aesGcmEncrypt(std::string_view key, std::string_view iv, std::string_view aad, std::string_view plaintext);
std::optional<std::string> aesGcmDecrypt(std::string_view key, std::string_view iv, std::string_view aad,
                                         std::string_view ciphertext, std::string_view tag);
std::string rsaOaep256Encrypt(const PKey& publicKey, std::string_view data);
std::optional<std::string> rsaOaep256Decrypt(const PKey& privateKey, std::string_view data);

// --- compact JWE
struct CompactJwe {
  std::string protectedB64;  // part 1 as received (it is the AAD)
  nlohmann::json header;
  std::string encryptedKey, iv, ciphertext, tag;
};
// Splits and decodes five base64url parts; empty optional when the text is not that shape or the header not JSON.
std::optional<CompactJwe> parseCompactJwe(std::string_view text);
// "dir" + "A128CBC-HS256" with the given 32-byte key; `header` is written as given (it must hold alg and enc).
std::string encryptDirect(const nlohmann::json& header, std::string_view cek, std::string_view plaintext);
std::optional<std::string> decryptDirect(const CompactJwe& jwe, std::string_view cek);
// ECDH-ES (direct) to an EC key, with "apv" (raw bytes in the KDF) and a fresh ephemeral key unless one is given.
std::string encryptEcdhEs(const PKey& recipient, std::string_view apv, std::string_view plaintext,
                          const std::string& enc = "A128CBC-HS256", PKey ephemeral = nullptr);
std::string encryptRsaOaep256(const PKey& recipient, std::string_view plaintext);

// --- compact JWS. alg "ES256" (EC key) or "PS256" (RSA key).
std::string signJws(const nlohmann::json& header, std::string_view payload, const PKey& key);
// Verifies with the given key; returns the payload, empty optional when the signature or shape is wrong.
std::optional<std::string> verifyJws(std::string_view compact, const PKey& key);

// --- certificates
struct CertSpec {
  std::string commonName;
  bool isCa = false;
  bool tlsServer = false;  // adds SAN IP:127.0.0.1, DNS:localhost and serverAuth
  int validDays = 30;
};
// Signs `subjectKey` with `issuerKey`; self-signed when `issuer` is null.
Cert makeCertificate(const CertSpec& spec, const PKey& subjectKey, const Cert& issuer, const PKey& issuerKey);
std::string certificatePem(const Cert& cert);
std::string certificateDer(const Cert& cert);
Cert certificateFromDer(std::string_view der);
PKey certificatePublicKey(const Cert& cert);
// Verifies `chain` (leaf first) against exactly `roots`; for the sandbox's own tests.
bool verifyChain(const std::vector<Cert>& chain, const std::vector<Cert>& roots);

}  // namespace pelora::sandbox::crypto
