// Body of "vremlo/clientGetUserUPOs.do": the user's saved payment methods. Every key always written.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace pelora {

struct PLUPOsInput {
  std::string sessionToken;
  std::string merchantSiteId;
  std::string merchantId;
  std::string languageCode;
  std::string countryCode;

  nlohmann::json toJson() const {
    return nlohmann::json{{"sessionToken", sessionToken},
                          {"merchantSiteId", merchantSiteId},
                          {"merchantId", merchantId},
                          {"languageCode", languageCode},
                          {"countryCode", countryCode}};
  }
};

}  // namespace pelora
