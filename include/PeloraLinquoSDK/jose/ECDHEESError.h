/*
 * Exceptions that carry a typed code for callers to branch on, plus a fixed text for generic
 * std::exception handlers. The first type adds an optional reason that takes part in equality; the
 * second, for key creation, has a code alone.
 */
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "PeloraLinquoSDK/Export.h"

namespace pelora {

// The error of the ECDH-ES JWE layer. Six cases carry a reason text; callers match on code() and read reason().
class PELORA_EXPORT ECDHEESError : public std::exception {
 public:
  enum class Code {
    unknownOrUnsupportedAlgorithm,
    unknownOrUnsupportedCompressionAlgorithm,
    invalidJWK,
    invalidHeaderParameter,
    deriveKeyFail,
    decryptFail,
    invalidKeyDerivationSize,
    invalidKeySize,
    invalidEncryptionIVSize,
    invalidJsonData,
    invalidBase64URLEncoded,
    invalidCompactSerializedData,
    wrapKeyFail,
    unwrapKeyFail,
    compressionFailed,
    decompressionFailed,
  };

  // Explicit, so a bare Code does not turn into an error silently; ten of the sixteen codes have
  // no factory below and are built here.
  explicit ECDHEESError(Code code, std::optional<std::string> reason = std::nullopt);

  static ECDHEESError unknownOrUnsupportedAlgorithm(std::string reason);
  static ECDHEESError unknownOrUnsupportedCompressionAlgorithm(std::string reason);
  static ECDHEESError invalidJWK(std::string reason);
  static ECDHEESError invalidHeaderParameter(std::string reason);
  static ECDHEESError deriveKeyFail(std::string reason);
  static ECDHEESError decryptFail(std::string reason);

  Code code() const noexcept { return code_; }
  const std::optional<std::string>& reason() const noexcept { return reason_; }
  // The pointer refers to what_, so it must not be used after this object is destroyed or assigned
  // to.
  const char* what() const noexcept override { return what_.c_str(); }
  // A missing reason differs from an empty one: decryptFail("") is not equal to
  // ECDHEESError(Code::decryptFail).
  bool operator==(const ECDHEESError& other) const { return code_ == other.code_ && reason_ == other.reason_; }

 private:
  Code code_;
  std::optional<std::string> reason_;
  std::string what_;
};

// Failure to create a random EC key.
class PELORA_EXPORT EcKeyError : public std::exception {
 public:
  enum class Code { generateECKeyPairFail };
  explicit EcKeyError(Code code = Code::generateECKeyPairFail) : code_(code) {}
  Code code() const noexcept { return code_; }
  // The text is fixed, so a second Code would need its own branch here.
  const char* what() const noexcept override { return "EcKeyError.generateECKeyPairFail"; }
  bool operator==(const EcKeyError& other) const { return code_ == other.code_; }

 private:
  Code code_;
};

}  // namespace pelora
