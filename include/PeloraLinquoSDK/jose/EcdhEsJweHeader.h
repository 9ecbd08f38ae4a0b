#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/jose/Bytes.h"
#include "PeloraLinquoSDK/jose/Jwk.h"

namespace pelora {

// A JWE protected header as the encryption reads it.
class PELORA_EXPORT JSONWebEncryptionHeader {
 public:
  virtual ~JSONWebEncryptionHeader() = default;
  // The member as text; empty when absent or not a text.
  virtual std::string alg() const = 0;
  virtual std::string enc() const = 0;
  // "epk" when it holds a valid EC public key.
  virtual std::optional<EcPublicJwk> epk() const = 0;
  // The member as text; none when absent or not a text.
  virtual std::optional<std::string> apu() const = 0;
  virtual std::optional<std::string> apv() const = 0;
  // A member by name; for "epk" the key's JSON object, or none when it is not a valid EC public key.
  virtual std::optional<nlohmann::json> operator[](const std::string& name) const = 0;
  virtual Bytes jsonSerializedData() const = 0;
  virtual nlohmann::json allParameters() const = 0;
};

// The JWE protected header of ECDH-ES encryption: its JSON bytes and its members, kept in step. Bytes read from
// outside are kept unchanged (they are what the content encryption authenticates). A plain value.
class PELORA_EXPORT EcdhEsJweHeader : public JSONWebEncryptionHeader {
 public:
  EcdhEsJweHeader(const std::string& alg, const std::string& enc);
  // Requires text "alg" and "enc" (ECDHEESError::invalidHeaderParameter "alg, enc"); a value JSON can't hold gives
  // invalidHeaderParameter "parameters dictionary contains unencodable data". Not an object: invalidJsonData.
  static EcdhEsJweHeader fromParameters(const nlohmann::json& parameters);
  // Parses JSON bytes (nlohmann::json::parse_error on a syntax error, ECDHEESError::invalidJsonData when not an object).
  static EcdhEsJweHeader fromJsonData(const Bytes& jsonData);
  // Decodes base64url text first (ECDHEESError::invalidBase64URLEncoded).
  static EcdhEsJweHeader fromB64uData(const Bytes& b64uData);
  static EcdhEsJweHeader cloneFrom(const JSONWebEncryptionHeader& other);

  std::string alg() const override;
  std::string enc() const override;
  std::optional<EcPublicJwk> epk() const override;
  std::optional<std::string> apu() const override;
  std::optional<std::string> apv() const override;
  std::optional<nlohmann::json> operator[](const std::string& name) const override;
  Bytes jsonSerializedData() const override { return jsonData_; }
  nlohmann::json allParameters() const override { return parameters_; }

  void setAlg(const std::string& alg);
  void setEnc(const std::string& enc);
  void setEpk(const std::optional<EcPublicJwk>& epk);
  void setApu(const std::optional<std::string>& apu);
  void setApv(const std::optional<std::string>& apv);
  // Sets or (with none) removes a member. "alg"/"enc" take texts only and are never removed; "apu"/"apv" take texts
  // only. When the result can't be written as JSON the header stays as it was. Never throws.
  void set(const std::string& name, const std::optional<nlohmann::json>& value);
  // Stores a key as its JSON object (never "alg", "enc", "apu", "apv"); a private key as its public half.
  void set(const std::string& name, const Jwk& key);

 private:
  EcdhEsJweHeader(Bytes jsonData, nlohmann::json parameters);
  // Puts `value` in place of the member; the header stays as it was when the result can't be written as JSON.
  void replaceMember(const std::string& name, nlohmann::json value);
  Bytes jsonData_;
  nlohmann::json parameters_;
};

}  // namespace pelora
