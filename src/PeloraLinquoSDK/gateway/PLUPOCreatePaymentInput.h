// Body of "clientPayment.do" when the checkout screens pay by themselves (saved non-card method, alternative method,
// wallet). Absent optional members are left out; nested records keep their own rules (nulls inside the address and
// user details, omissions inside the payment option). Its "sourceApplication" overrides the process-wide tag.
// Only billingAddress may be changed after construction.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "PeloraLinquoSDK/records/JsonSupport.h"
#include "PeloraLinquoSDK/records/PLBillingAddress.h"
#include "PeloraLinquoSDK/records/PLPaymentOption.h"
#include "PeloraLinquoSDK/records/PLUserDetails.h"

namespace pelora {

struct PLUPOCreatePaymentInput {
  std::string sessionToken;
  std::string merchantSiteId;
  std::string merchantId;
  std::optional<std::string> currencyCode;
  std::optional<std::string> userTokenId;
  std::optional<std::string> clientUniqueId;
  std::optional<PLUserDetails> userDetails;
  std::optional<PLPaymentOption> paymentOption;
  std::string sourceApplication;
  std::shared_ptr<const PLBillingAddress> billingAddress;

  nlohmann::json toJson() const {
    nlohmann::json j = {{"sessionToken", sessionToken}, {"merchantSiteId", merchantSiteId}, {"merchantId", merchantId}};
    jsonutil::putIfPresent(j, "currencyCode", currencyCode);
    jsonutil::putIfPresent(j, "userTokenId", userTokenId);
    jsonutil::putIfPresent(j, "clientUniqueId", clientUniqueId);
    jsonutil::putIfPresent(j, "userDetails", userDetails);
    jsonutil::putIfPresent(j, "paymentOption", paymentOption);
    j["sourceApplication"] = sourceApplication;
    jsonutil::putIfPresent(j, "billingAddress", billingAddress);
    return j;
  }
};

}  // namespace pelora
