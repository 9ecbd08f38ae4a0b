// Body of "vremlo/clientDeleteUPO.do". The user token is left out when absent; the saved method's identifier is
// written as a JSON string.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "PeloraLinquoSDK/records/JsonSupport.h"

namespace pelora {

struct PLUPODeleteInput {
  std::string sessionToken;
  std::string merchantSiteId;
  std::string merchantId;
  std::optional<std::string> userTokenId;
  std::string userPaymentOptionId;

  nlohmann::json toJson() const {
    nlohmann::json j = {{"sessionToken", sessionToken}, {"merchantSiteId", merchantSiteId}, {"merchantId", merchantId}};
    jsonutil::putIfPresent(j, "userTokenId", userTokenId);
    j["userPaymentOptionId"] = userPaymentOptionId;
    return j;
  }
};

}  // namespace pelora
