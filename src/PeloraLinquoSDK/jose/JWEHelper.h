#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "PeloraLinquoSDK/jose/Bytes.h"
#include "PeloraLinquoSDK/jose/Jwk.h"
#include "PeloraLinquoSDK/jose/SecKey.h"
#include "PeloraLinquoSDK/jose/SecretBytes.h"

namespace pelora {

class JWEHelperError : public std::exception {
 public:
  enum class Code {
    missingX5CHeaderError,
    unsupportedCryptographicAlgorithmError,
    unsupportedSdkReferenceNumber,
    unknownError
  };
  explicit JWEHelperError(Code code) : code_(code) {}
  Code code() const noexcept { return code_; }
  const char* what() const noexcept override;
  bool operator==(const JWEHelperError& other) const { return code_ == other.code_; }

 private:
  Code code_;
};

// The cryptographic operations of the 3-D Secure engine. Stateless; any thread. Every content encryption is
// "A128CBC-HS256".
class JWEHelper {
 public:
  JWEHelper() = default;

  // The 32-byte challenge key: ECDH (SDK private key, ACS public key, same curve) and the Concat KDF with empty
  // PartyUInfo and the reference number's UTF-8 bytes as PartyVInfo. Throws JWEHelperError::
  // unsupportedSdkReferenceNumber, JoseError, ECDHEESError::deriveKeyFail.
  SecretBytes deriveChallengeKey(const SecKey& sdkPrivateKey, const SecKey& acsPublicKey,
                                 const std::string& sdkReferenceNumber) const;

  // The CReq as a compact JWE, header {"alg":"dir","enc":"A128CBC-HS256","kid":kid}, empty encrypted key.
  // Throws JoseError when it can't be encrypted (for example a key that is not 32 bytes); never returns "".
  std::string encryptCReq(std::string_view creq, ByteView key, const std::string& kid) const;
  std::string encryptCReq(const SecretBytes& creq, ByteView key, const std::string& kid) const {
    return encryptCReq(textView(creq), key, kid);
  }

  // The plaintext of a compact "dir"/"A128CBC-HS256" JWE, or none on any failure (never throws).
  std::optional<std::string> decryptCRes(const std::string& cres, ByteView key) const;

  // Device data as an ECDH-ES / A128CBC-HS256 JWE with "apv" = the directory-server identifier, made with the given
  // ephemeral key. Throws the errors of the JOSE layer.
  std::string encryptDeviceDataEC(const std::string& deviceData, const EcPrivateJwk& ephemeralKeyPair,
                                  const SecKey& dsPublicKey, const std::string& apv) const;

  // Device data as an RSA-OAEP-256 / A128CBC-HS256 JWE. Throws JoseError when it can't be made; never returns "".
  std::string encryptDeviceDataRSA(const std::string& deviceData, const SecKey& dsPublicKey) const;

  // Checks an ACS signed content (compact JWS with "x5c") against the given DER root certificates only, and returns
  // its payload. Throws JoseError (unreadable JWS, bad signature), JWEHelperError::missingX5CHeaderError,
  // X509Error::certificateError (unreadable certificate, chain not anchored in `trustedRoots`, no roots),
  // X509Error::publicKeyError, JWEHelperError::unsupportedCryptographicAlgorithmError (alg other than PS256 or ES256,
  // or not matching the signer's key), JWEHelperError::unknownError (payload not UTF-8).
  std::string verifyAcsSignedContent(const std::string& acsSignedContent, const std::vector<Bytes>& trustedRoots) const;
};

}  // namespace pelora
