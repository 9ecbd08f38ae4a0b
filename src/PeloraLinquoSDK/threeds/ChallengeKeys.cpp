/*
 * Keeps the inputs of one challenge's key agreement, and the key derived from them, behind a
 * single mutex. Deriving and storing are separate steps: generateCEK computes a key from the
 * current inputs, and setCek is what makes cek() return it. Replacing an input drops the stored
 * key, because that key was derived from the old value.
 */
#include "PeloraLinquoSDK/threeds/ChallengeKeys.h"

#include <nlohmann/json.hpp>

#include "PeloraLinquoSDK/jose/JWEHelper.h"
#include "PeloraLinquoSDK/jose/Jwk.h"
#include "PeloraLinquoSDK/threeds/PL3DSError.h"

namespace pelora {

ChallengeKeys::ChallengeKeys(SecKey sdkPrivateKey, std::string sdkReferenceNumber)
    : sdkPrivateKey_(std::move(sdkPrivateKey)), sdkReferenceNumber_(std::move(sdkReferenceNumber)) {}

ChallengeKeys::~ChallengeKeys() { clear(); }

void ChallengeKeys::setAcsPublicKey(const nlohmann::json& jwk) {
  // Read outside the lock; a refused key leaves everything as it was.
  SecKey key = EcPublicJwk::fromDictionary(jwk).toSecKey();
  // The new public key and the emptied cache become visible together, as both change under one
  // lock.
  std::lock_guard<std::mutex> lock(mutex_);
  acsPublicKey_ = std::move(key);
  cek_.reset();
}

SecretBytes ChallengeKeys::generateCEK() const {
  std::optional<SecKey> priv, pub;
  std::optional<std::string> ref;
  {
    // All three inputs are copied under one lock, so they belong to the same moment; the
    // derivation then runs unlocked and blocks no other caller.
    std::lock_guard<std::mutex> lock(mutex_);
    priv = sdkPrivateKey_;
    pub = acsPublicKey_;
    ref = sdkReferenceNumber_;
  }
  if (!priv || !pub || !ref) throw PL3DSError::internalError("Failed to generate CEK");
  return JWEHelper().deriveChallengeKey(*priv, *pub, *ref);
}

std::optional<SecretBytes> ChallengeKeys::cek() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cek_;
}

void ChallengeKeys::setCek(SecretBytes cek) {
  std::lock_guard<std::mutex> lock(mutex_);
  cek_ = std::move(cek);
}

std::optional<SecKey> ChallengeKeys::sdkPrivateKey() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sdkPrivateKey_;
}

void ChallengeKeys::setSdkPrivateKey(std::optional<SecKey> key) {
  std::lock_guard<std::mutex> lock(mutex_);
  sdkPrivateKey_ = std::move(key);
  cek_.reset();
}

std::optional<SecKey> ChallengeKeys::acsPublicKey() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return acsPublicKey_;
}

std::optional<std::string> ChallengeKeys::sdkReferenceNumber() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sdkReferenceNumber_;
}

void ChallengeKeys::setSdkReferenceNumber(std::optional<std::string> value) {
  std::lock_guard<std::mutex> lock(mutex_);
  sdkReferenceNumber_ = std::move(value);
  cek_.reset();
}

// The reference number stays, yet generateCEK throws until both keys are set again.
void ChallengeKeys::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  sdkPrivateKey_.reset();
  acsPublicKey_.reset();
  cek_.reset();
}

}  // namespace pelora
