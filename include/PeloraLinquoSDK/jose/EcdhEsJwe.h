#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/jose/Bytes.h"
#include "PeloraLinquoSDK/jose/EcdhEsEncryptor.h"
#include "PeloraLinquoSDK/jose/EcdhEsJweHeader.h"
#include "PeloraLinquoSDK/jose/Jwk.h"

namespace pelora {

// A JSON Web Encryption object.
class PELORA_EXPORT JSONWebEncryption {
 public:
  virtual ~JSONWebEncryption() = default;
  virtual const JSONWebEncryptionHeader& header() const = 0;
  virtual const Bytes& encryptedKey() const = 0;
  virtual const Bytes& initializationVector() const = 0;
  virtual const Bytes& ciphertext() const = 0;
  virtual const Bytes& authenticationTag() const = 0;
  virtual std::string compactSerializedString() const = 0;
  virtual Bytes compactSerializedData() const = 0;
  virtual const Bytes& additionalAuthenticatedData() const = 0;
  virtual Bytes decrypt(const Jwk& key) const = 0;
};

// An ECDH-ES JWE: encrypted for an EC public key, or parsed from the compact serialisation, and decrypted with the
// matching private key. A plain value. Errors: ECDHEESError, JoseError, the JSON reader's error.
class PELORA_EXPORT EcdhEsJwe : public JSONWebEncryption {
 public:
  // The plaintext is read where it is (Bytes, SecretBytes, text): no copy of it is made.
  EcdhEsJwe(ByteView plaintext, const EcPublicJwk& pubKey, const JSONWebEncryptionHeader& header,
            const JWEEncryptionOptions& options = {});
  // A header dictionary; "alg" defaults to "ECDH-ES+A256KW" and "enc" to "A256GCM" when absent.
  EcdhEsJwe(ByteView plaintext, const EcPublicJwk& pubKey, const nlohmann::json& headerDic,
            const JWEEncryptionOptions& options = {});
  // The public key as JWK JSON bytes or text.
  EcdhEsJwe(const Bytes& plaintext, const Bytes& pubKeyJwkJson, const JSONWebEncryptionHeader& header,
            const JWEEncryptionOptions& options = {});
  EcdhEsJwe(const Bytes& plaintext, const std::string& pubKeyJwkJson, const JSONWebEncryptionHeader& header,
            const JWEEncryptionOptions& options = {});
  EcdhEsJwe(const Bytes& plaintext, const Bytes& pubKeyJwkJson, const nlohmann::json& headerDic,
            const JWEEncryptionOptions& options = {});
  EcdhEsJwe(const Bytes& plaintext, const std::string& pubKeyJwkJson, const nlohmann::json& headerDic,
            const JWEEncryptionOptions& options = {});

  EcdhEsJwe(const EcdhEsJwe&) = default;
  EcdhEsJwe(EcdhEsJwe&&) = default;
  EcdhEsJwe& operator=(const EcdhEsJwe&) = default;
  EcdhEsJwe& operator=(EcdhEsJwe&&) = default;
  ~EcdhEsJwe() override;

  // Parses a compact serialisation: five "."-separated base64url parts (ECDHEESError::invalidCompactSerializedData),
  // header JSON an object (invalidJsonData, or the JSON reader's error). Nothing else is checked until decryption.
  static EcdhEsJwe fromCompactSerializedData(const Bytes& data);
  static EcdhEsJwe fromCompactSerializedString(const std::string& text);

  const JSONWebEncryptionHeader& header() const override { return header_; }
  const Bytes& encryptedKey() const override { return encryptedKey_; }
  const Bytes& initializationVector() const override { return iv_; }
  const Bytes& ciphertext() const override { return ciphertext_; }
  const Bytes& authenticationTag() const override { return tag_; }
  const Bytes& additionalAuthenticatedData() const override { return aad_; }
  std::string compactSerializedString() const override;
  Bytes compactSerializedData() const override;

  Bytes decrypt(const Jwk& key) const override;
  // The private key as JWK JSON bytes or text.
  Bytes decrypt(const Bytes& privKeyJwkJson) const;
  Bytes decrypt(const std::string& privKeyJwkJson) const;

  void setCiphertext(Bytes ciphertext) { ciphertext_ = std::move(ciphertext); }
  void setAuthenticationTag(Bytes tag) { tag_ = std::move(tag); }
  void setAdditionalAuthenticatedData(Bytes aad) { aad_ = std::move(aad); }

 private:
  EcdhEsJwe(EcdhEsJweHeader header, Bytes encryptedKey, Bytes iv, Bytes ciphertext, Bytes tag, Bytes aad);
  static EcdhEsJwe fromCompactText(std::string_view text);
  static EcdhEsJwe encryptWith(ByteView plaintext, const EcPublicJwk& pubKey, const JSONWebEncryptionHeader& header,
                               const JWEEncryptionOptions& options);
  EcdhEsJweHeader header_;
  Bytes encryptedKey_, iv_, ciphertext_, tag_, aad_;
};

// A random EC key held in memory only, with "kid" = a new upper-case UUID. Throws EcKeyError.
PELORA_EXPORT EcPrivateJwk generateECKeyPair(EcCurve curveType);

}  // namespace pelora
