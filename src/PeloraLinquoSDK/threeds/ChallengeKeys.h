// The key material of one challenge: the SDK's ephemeral private key, the ACS's ephemeral public key (from the
// verified ACS signed content) and the SDK reference number; derives the 32-byte challenge key (CEK) and caches it
// so every CReq and CRes of the challenge uses one key. Setting an input clears the cache. Safe from any thread.
#pragma once

#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "PeloraLinquoSDK/jose/Bytes.h"
#include "PeloraLinquoSDK/jose/SecKey.h"
#include "PeloraLinquoSDK/jose/SecretBytes.h"

namespace pelora {

class ChallengeKeys {
 public:
  ChallengeKeys(SecKey sdkPrivateKey, std::string sdkReferenceNumber);
  ~ChallengeKeys();
  ChallengeKeys(const ChallengeKeys&) = delete;
  ChallengeKeys& operator=(const ChallengeKeys&) = delete;

  // The ACS's ephemeral public key as a JWK object. Throws the JSON writer's or the JOSE layer's error; on failure
  // nothing changes.
  void setAcsPublicKey(const nlohmann::json& jwk);
  // Derives the challenge key (not stored). Throws PL3DSError.internalError "Failed to generate CEK" when an input is
  // missing, or the JOSE layer's error.
  SecretBytes generateCEK() const;

  std::optional<SecretBytes> cek() const;
  void setCek(SecretBytes cek);

  std::optional<SecKey> sdkPrivateKey() const;
  void setSdkPrivateKey(std::optional<SecKey> key);
  std::optional<SecKey> acsPublicKey() const;
  std::optional<std::string> sdkReferenceNumber() const;
  void setSdkReferenceNumber(std::optional<std::string> value);

  // Drops both keys and the cached challenge key (the transaction is closed).
  void clear();

 private:
  mutable std::mutex mutex_;
  std::optional<SecKey> sdkPrivateKey_;
  std::optional<SecKey> acsPublicKey_;
  std::optional<std::string> sdkReferenceNumber_;
  std::optional<SecretBytes> cek_;
};

}  // namespace pelora
