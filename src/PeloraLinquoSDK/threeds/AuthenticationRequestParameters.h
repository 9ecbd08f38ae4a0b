// What a transaction contributes to the gateway's authentication request (the 3-D Secure "sdk" block).
#pragma once

#include <string>

namespace pelora {

struct AuthenticationRequestParameters {
  std::string deviceData;             // encrypted device data, compact JWE
  std::string sdkTransactionID;
  std::string sdkAppID;
  std::string sdkReferenceNumber;
  std::string sdkEphemeralPublicKey;  // JWK JSON text with kty, crv, x, y
  std::string messageVersion;

  bool operator==(const AuthenticationRequestParameters&) const = default;
};

}  // namespace pelora
