#pragma once
// The compact JWE ("dir", "RSA-OAEP-256" with "A128CBC-HS256") and compact JWS pieces of the JOSE component.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "PeloraLinquoSDK/jose/Bytes.h"
#include "PeloraLinquoSDK/jose/SecKey.h"
#include "PeloraLinquoSDK/jose/SecretBytes.h"
#include "PeloraLinquoSDK/jose/internal/OpenSsl.h"

namespace pelora::jose_internal {

// Compact JWE with direct key agreement and A128CBC-HS256; `header` must hold "alg" "dir" and "enc" "A128CBC-HS256".
// JoseError when the key is not 32 bytes or encryption fails.
std::string encryptDirA128CbcHs256(const nlohmann::json& header, ByteView payload, ByteView cek);
// Parses and decrypts; the AAD is the header part as received. JoseError or ECDHEESError on any failure.
SecretBytes decryptDirA128CbcHs256(std::string_view compact, ByteView cek);

// Compact JWE {"alg":"RSA-OAEP-256","enc":"A128CBC-HS256"} with a random CEK; JoseError on failure.
std::string encryptRsaOaep256A128CbcHs256(ByteView payload, const SecKey& rsaPublicKey);

// RSA-OAEP with SHA-256 and MGF1-SHA-256: the key management of "RSA-OAEP-256". JoseError on failure.
Bytes rsaOaep256Encrypt(const SecKey& publicKey, ByteView plaintext);
SecretBytes rsaOaep256Decrypt(const SecKey& privateKey, ByteView ciphertext);
// Reads a compact {"alg":"RSA-OAEP-256","enc":"A128CBC-HS256"} JWE with the recipient's private key.
SecretBytes decryptRsaOaep256A128CbcHs256(std::string_view compact, const SecKey& rsaPrivateKey);

// A parsed compact JWS; nothing is verified yet.
struct CompactJws {
  nlohmann::json header;  // a JSON object
  Bytes signingInput;     // ASCII of "header.payload" as received
  Bytes payload;
  Bytes signature;
};
// JoseError when the text is not three base64url parts with a JSON object header, or carries "crit".
CompactJws parseCompactJws(const std::string& text);
// PS256 (RSA-PSS, SHA-256, MGF1-SHA-256, 32-byte salt) or ES256 (P-256, 64-byte R||S).
bool verifyJwsSignature(const std::string& alg, const SecKey& key, const Bytes& signingInput, const Bytes& signature);
// One certificate from strict base64 of exactly one DER certificate; nullptr otherwise.
X509Ptr certificateFromBase64(std::string_view base64);
// The public key of a certificate; none when it is not an EC or RSA key.
std::optional<SecKey> publicKeyOfCertificate(::X509* certificate);
// A verification store whose only anchors are `roots` (DER; entries that are not a certificate are left out).
// Stores are kept per list of roots, so each root is parsed once however many chains it verifies; nullptr when a
// root can't be added. The store is only read after it is made, and may be shared between threads.
std::shared_ptr<X509_STORE> rootStoreFor(const std::vector<Bytes>& roots);
// True when `chain` (leaf first) ends in one of the store's anchors and is valid now. No other anchors are used.
bool verifyChain(const std::vector<X509Ptr>& chain, X509_STORE* roots);

}  // namespace pelora::jose_internal
