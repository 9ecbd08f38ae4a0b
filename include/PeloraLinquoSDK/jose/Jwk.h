#pragma once

#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/jose/Bytes.h"
#include "PeloraLinquoSDK/jose/EcCurve.h"
#include "PeloraLinquoSDK/jose/SecKey.h"
#include "PeloraLinquoSDK/jose/SecretBytes.h"

namespace pelora {

// A JSON Web Key (RFC 7517) of the JOSE component. Only EC keys are used by the kit.
class PELORA_EXPORT Jwk {
 public:
  virtual ~Jwk() = default;

  // The key's JSON form (members of RFC 7518 6.2 plus the extra parameters such as "kid").
  virtual std::string jsonString() const = 0;
  virtual std::unique_ptr<Jwk> clone() const = 0;

  // The JSON form read back as a map of texts; empty when a member is not a text.
  std::map<std::string, std::string> dictionarized() const;
};

// An EC public key in JWK form. Every instance holds a point that lies on its curve: the readers and the
// constructor refuse anything else with JoseError.
class PELORA_EXPORT EcPublicJwk : public Jwk {
 public:
  // x and y are the base64url coordinates; `parameters` are extra text members such as "kid".
  EcPublicJwk(EcCurve crv, std::string x, std::string y, std::map<std::string, std::string> parameters = {});

  // Reads {"kty":"EC","crv":..,"x":..,"y":..[, extra text members]}; throws JoseError on anything else.
  static EcPublicJwk fromJson(std::string_view json);
  static EcPublicJwk fromJson(const Bytes& json);
  // Reads the key from the dictionary's members, as fromJson reads text (JoseError; also for text that is not UTF-8).
  static EcPublicJwk fromDictionary(const nlohmann::json& dictionary);
  // The JWK of an EC key (public, or the public half of a private key).
  static EcPublicJwk fromSecKey(const SecKey& key, std::map<std::string, std::string> parameters = {});

  EcCurve crv() const { return crv_; }
  const std::string& x() const { return x_; }
  const std::string& y() const { return y_; }
  const std::map<std::string, std::string>& parameters() const { return parameters_; }
  // The key as a platform key (the point was checked when the JWK was read).
  SecKey toSecKey() const;

  std::string jsonString() const override;
  std::unique_ptr<Jwk> clone() const override;

  struct KeyCell;  // holds the platform key; defined in the implementation

 private:
  EcPublicJwk(EcCurve crv, std::string x, std::string y, std::map<std::string, std::string> parameters,
              std::shared_ptr<KeyCell> key);
  EcCurve crv_;
  std::string x_, y_;
  std::map<std::string, std::string> parameters_;
  // The platform key, made when first asked for when the JWK comes from one of our own keys.
  std::shared_ptr<KeyCell> key_;
  friend class EcPrivateJwk;
};

// An EC private key in JWK form ("d" present). The private value is wiped when the object goes.
class PELORA_EXPORT EcPrivateJwk : public Jwk {
 public:
  // Reads an EC private JWK; the public point must lie on the curve and belong to "d". Throws JoseError.
  static EcPrivateJwk fromJson(std::string_view json);
  static EcPrivateJwk fromJson(const Bytes& json);
  static EcPrivateJwk fromDictionary(const nlohmann::json& dictionary);
  // The JWK of an EC private key; JoseError for a public or non-EC key.
  static EcPrivateJwk fromSecKey(const SecKey& key, std::map<std::string, std::string> parameters = {});

  EcCurve crv() const { return crv_; }
  const std::string& x() const { return x_; }
  const std::string& y() const { return y_; }
  // The private value as base64url text (a copy the caller owns).
  std::string d() const { return std::string(textView(d_)); }
  const std::map<std::string, std::string>& parameters() const { return parameters_; }
  void setParameter(const std::string& name, std::string value) { parameters_[name] = std::move(value); }
  SecKey toSecKey() const;

  // Same curve, x and y and the extra parameters (such as "kid"); never "d".
  EcPublicJwk getPublic() const;
  // True when `publicKey` has the same curve and exactly the same "x" and "y" texts.
  bool isCorrespondWith(const EcPublicJwk& publicKey) const;
  const EcPrivateJwk& getPrivate() const { return *this; }

  std::string jsonString() const override;
  std::unique_ptr<Jwk> clone() const override;

 private:
  EcPrivateJwk(EcCurve crv, std::string x, std::string y, SecretBytes d, std::map<std::string, std::string> parameters,
               SecKey key);
  EcCurve crv_;
  std::string x_, y_;
  SecretBytes d_;  // base64url text
  std::map<std::string, std::string> parameters_;
  SecKey key_;
};

}  // namespace pelora
