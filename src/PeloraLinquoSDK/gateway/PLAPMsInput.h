// Body of "getMerchantPaymentMethods.do". Every member is required and always written (the user token included).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace pelora {

struct PLAPMsInput {
  std::string sessionToken;
  std::string merchantSiteId;
  std::string merchantId;
  std::string userTokenId;
  std::string languageCode;
  std::string countryCode;

  nlohmann::json toJson() const {
    return nlohmann::json{{"sessionToken", sessionToken}, {"merchantSiteId", merchantSiteId},
                          {"merchantId", merchantId},     {"userTokenId", userTokenId},
                          {"languageCode", languageCode}, {"countryCode", countryCode}};
  }
};

}  // namespace pelora
