// The EMV Challenge Request. Only ever written as JSON; absent optional fields are left out, never null.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace pelora {

struct CReq {
  CReq() = default;
  CReq(std::string sdkTransID, std::string threeDSServerTransID, std::string acsTransID, std::string messageVersion);

  std::optional<std::string> threeDSRequestorAppURL;
  std::string threeDSServerTransID;
  std::string acsTransID;
  std::optional<std::string> challengeCancel;
  std::optional<std::string> challengeDataEntry;
  std::optional<std::string> challengeHTMLDataEntry;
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

void to_json(nlohmann::json& j, const CReq& creq);

}  // namespace pelora
