/*
 * Turns an error code and an optional reason into an exception whose text is composed once, in the
 * constructor. The static makers each pair one code with a required reason; a code without a
 * reason goes straight through the constructor, as the encryptor does for its compression
 * failures.
 */
#include "PeloraLinquoSDK/jose/ECDHEESError.h"

namespace pelora {
namespace {

// Each returned name becomes part of the error text, so renaming one changes what callers see in
// what_.
const char* caseName(ECDHEESError::Code code) {
  using C = ECDHEESError::Code;
  switch (code) {
    case C::unknownOrUnsupportedAlgorithm:
      return "unknownOrUnsupportedAlgorithm";
    case C::unknownOrUnsupportedCompressionAlgorithm:
      return "unknownOrUnsupportedCompressionAlgorithm";
    case C::invalidJWK:
      return "invalidJWK";
    case C::invalidHeaderParameter:
      return "invalidHeaderParameter";
    case C::deriveKeyFail:
      return "deriveKeyFail";
    case C::decryptFail:
      return "decryptFail";
    case C::invalidKeyDerivationSize:
      return "invalidKeyDerivationSize";
    case C::invalidKeySize:
      return "invalidKeySize";
    case C::invalidEncryptionIVSize:
      return "invalidEncryptionIVSize";
    case C::invalidJsonData:
      return "invalidJsonData";
    case C::invalidBase64URLEncoded:
      return "invalidBase64URLEncoded";
    case C::invalidCompactSerializedData:
      return "invalidCompactSerializedData";
    case C::wrapKeyFail:
      return "wrapKeyFail";
    case C::unwrapKeyFail:
      return "unwrapKeyFail";
    case C::compressionFailed:
      return "compressionFailed";
    case C::decompressionFailed:
      return "decompressionFailed";
  }
  // Only a value outside the enumerators above gets here; the text then ends after
  // "ECDHEESError.".
  return "";
}

}  // namespace

// The members are filled in before the body runs, and the reason has been moved out of the
// parameter by then, so the body must read reason_. For decryptFail with the reason "bad tag" the
// text is ECDHEESError.decryptFail(reason: "bad tag"); with no reason it stops after decryptFail.
// An empty reason still counts as present and prints as (reason: "").
ECDHEESError::ECDHEESError(Code code, std::optional<std::string> reason)
    : code_(code), reason_(std::move(reason)), what_(std::string("ECDHEESError.") + caseName(code)) {
  if (reason_) what_ += "(reason: \"" + *reason_ + "\")";
}

ECDHEESError ECDHEESError::unknownOrUnsupportedAlgorithm(std::string reason) {
  return ECDHEESError(Code::unknownOrUnsupportedAlgorithm, std::move(reason));
}
ECDHEESError ECDHEESError::unknownOrUnsupportedCompressionAlgorithm(std::string reason) {
  return ECDHEESError(Code::unknownOrUnsupportedCompressionAlgorithm, std::move(reason));
}
ECDHEESError ECDHEESError::invalidJWK(std::string reason) { return ECDHEESError(Code::invalidJWK, std::move(reason)); }
ECDHEESError ECDHEESError::invalidHeaderParameter(std::string reason) {
  return ECDHEESError(Code::invalidHeaderParameter, std::move(reason));
}
ECDHEESError ECDHEESError::deriveKeyFail(std::string reason) {
  return ECDHEESError(Code::deriveKeyFail, std::move(reason));
}
ECDHEESError ECDHEESError::decryptFail(std::string reason) {
  return ECDHEESError(Code::decryptFail, std::move(reason));
}

}  // namespace pelora
