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
  virtual std::string compactSerializedString() const& = 0;
  virtual Bytes compactSerializedData() const = 0;
  virtual const Bytes& additionalAuthenticatedData() const = 0;
  virtual Bytes decrypt(const Jwk& key) const = 0;
};

// An ECDH-ES JWE: encrypted for an EC public key, or parsed from the compact serialisation, and decrypted with the
// matching private key. A plain value. Errors: ECDHEESError, JoseError, the JSON reader's error.
class PELORA_EXPORT EcdhEsJwe : public JSONWebEncryption {
 public:
  EcdhEsJwe(const Bytes& plaintext, const EcPublicJwk& pubKey, const JSONWebEncryptionHeader& header,
            const JWEEncryptionOptions& options = {});
  // A header dictionary; "alg" defaults to "ECDH-ES+A256KW" and "enc" to "A256GCM" when absent.
  EcdhEsJwe(const Bytes& plaintext, const EcPublicJwk& pubKey, const nlohmann::json& headerDic,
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

  // Parses a compact serialisation: five "."-separated base64url parts (ECDHEESError::invalidCompactSerializedData),
  // header JSON an object (invalidJsonData, or the JSON reader's error). Nothing else is checked until decryption.
  static EcdhEsJwe fromCompactSerializedData(const Bytes& data);
  static EcdhEsJwe fromCompactSerializedString(const std::string& text);

  const JSONWebEncryptionHeader& header() const override { return header_; }
  const Bytes& encryptedKey() const override { return encryptedKey_; }
  const Bytes& initializationVector() const override { return iv_; }
  // Decoded from the compact text the first time it is asked for, when the JWE was made by encryption.
  const Bytes& ciphertext() const override;
  const Bytes& authenticationTag() const override { return tag_; }
  const Bytes& additionalAuthenticatedData() const override { return aad_; }
  std::string compactSerializedString() const& override;
  // An expiring JWE hands its text over rather than copying it; it keeps no ciphertext of its own afterwards.
  std::string compactSerializedString() &&;
  Bytes compactSerializedData() const override;

  Bytes decrypt(const Jwk& key) const override;
  // The private key as JWK JSON bytes or text.
  Bytes decrypt(const Bytes& privKeyJwkJson) const;
  Bytes decrypt(const std::string& privKeyJwkJson) const;

  void setCiphertext(Bytes ciphertext);
  void setAuthenticationTag(Bytes tag);
  void setAdditionalAuthenticatedData(Bytes aad) { aad_ = std::move(aad); }

 private:
  EcdhEsJwe(EcdhEsJweHeader header, Bytes encryptedKey, Bytes iv, Bytes ciphertext, Bytes tag, Bytes aad);
  static EcdhEsJwe fromCompactText(std::string_view text);
  static EcdhEsJwe encryptWith(const Bytes& plaintext, const EcPublicJwk& pubKey,
                               const JSONWebEncryptionHeader& header, const JWEEncryptionOptions& options);
  EcdhEsJwe(JWEEncryptionResult sealed, std::string compact, Bytes aad);
  // Drops the compact text made by encryption (a part is about to change), keeping the ciphertext.
  void dropCompact();

  // The ciphertext; when compact_ is set, filled from it on first use (under a lock: several threads may ask at once
  // for the first time).
  struct OnDemand {
    Bytes bytes;
    bool decoded = false;
    OnDemand() = default;
    explicit OnDemand(Bytes b) : bytes(std::move(b)) {}
    OnDemand(const OnDemand& other);
    OnDemand& operator=(const OnDemand& other);
    OnDemand(OnDemand&&) = default;
    OnDemand& operator=(OnDemand&&) = default;
  };

  EcdhEsJweHeader header_;
  Bytes encryptedKey_, iv_;
  mutable OnDemand ciphertext_;
  Bytes tag_, aad_;
  // The compact text as encryption wrote it (the ciphertext goes straight into it); empty otherwise.
  std::string compact_;
};

// A random EC key held in memory only, with "kid" = a new upper-case UUID. Throws EcKeyError.
PELORA_EXPORT EcPrivateJwk generateECKeyPair(EcCurve curveType);

}  // namespace pelora
