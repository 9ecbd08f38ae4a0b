// The EMV Challenge Request. Only ever written as JSON; absent optional fields are left out, never null. What the
// person entered (a one-time code, the HTML form's data) is secret text, written only by secretJsonText.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "PeloraLinquoSDK/jose/SecretBytes.h"
#include "PeloraLinquoSDK/jose/SecretText.h"

namespace pelora {

struct CReq {
  CReq() = default;
  CReq(std::string sdkTransID, std::string threeDSServerTransID, std::string acsTransID, std::string messageVersion);

  std::optional<std::string> threeDSRequestorAppURL;
  std::string threeDSServerTransID;
  std::string acsTransID;
  std::optional<std::string> challengeCancel;
  std::optional<SecretText> challengeDataEntry;
  std::optional<SecretText> challengeHTMLDataEntry;
  std::optional<std::string> challengeNoEntry;
  std::optional<std::string> challengeWindowSize;
  std::optional<std::string> messageExtension;
  std::optional<std::string> messageType;
  std::string messageVersion;
  std::optional<bool> oobContinue;
  std::optional<std::string> resendChallenge;
  std::string sdkTransID;
  std::optional<std::string> sdkCounterStoA;
  std::optional<std::string> whitelistingDataEntry;
};

// Every member but the entered data.
void to_json(nlohmann::json& j, const CReq& creq);

// The whole CReq as compact JSON text in wiping memory. Throws nlohmann::json::exception for text that is not UTF-8.
SecretBytes secretJsonText(const CReq& creq);

}  // namespace pelora
