// What the host hands to every tokenization, payment and authentication. Value record, immutable after
// construction; copies share the two address objects (which are immutable too).
//
// JSON (the base of every card request body): all eighteen keys are always written, absent optional members as
// null. Reading requires the six texts, "paymentOption", "timeout" and "requestTimeout", accepts the nine optional
// keys missing or null, and ignores unknown keys; failures throw DecodingError.
//
// Holds card data inside its payment option: never log or print it.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/records/PLBillingAddress.h"
#include "PeloraLinquoSDK/records/PLDynamicDescriptor.h"
#include "PeloraLinquoSDK/records/PLMerchantDetails.h"
#include "PeloraLinquoSDK/records/PLPaymentOption.h"
#include "PeloraLinquoSDK/records/PLShippingAddress.h"
#include "PeloraLinquoSDK/records/PLUserDetails.h"

namespace pelora {

class PELORA_EXPORT PLInput {
 public:
  using OptString = std::optional<std::string>;

  // Every argument is stored unchanged. Note the order: applePayMerchantId before merchantSiteId.
  PLInput(std::string sessionToken, std::string merchantId, std::string applePayMerchantId, std::string merchantSiteId,
          std::string currency, std::string amount, PLPaymentOption paymentOption, OptString userTokenId,
          OptString clientUniqueId, OptString clientRequestId, OptString customData,
          std::shared_ptr<const PLBillingAddress> billingAddress,
          std::shared_ptr<const PLShippingAddress> shippingAddress, std::optional<PLUserDetails> userDetails,
          std::optional<PLMerchantDetails> merchantDetails, std::optional<PLDynamicDescriptor> dynamicDescriptor,
          std::int64_t timeout, std::int64_t requestTimeout);

  const std::string& sessionToken() const { return sessionToken_; }
  const std::string& merchantId() const { return merchantId_; }
  const std::string& merchantSiteId() const { return merchantSiteId_; }
  const std::string& applePayMerchantId() const { return applePayMerchantId_; }
  const std::string& currency() const { return currency_; }
  const std::string& amount() const { return amount_; }
  const PLPaymentOption& paymentOption() const { return paymentOption_; }
  const OptString& userTokenId() const { return userTokenId_; }
  const OptString& clientUniqueId() const { return clientUniqueId_; }
  const OptString& clientRequestId() const { return clientRequestId_; }
  const OptString& customData() const { return customData_; }
  const std::shared_ptr<const PLBillingAddress>& billingAddress() const { return billingAddress_; }
  const std::shared_ptr<const PLShippingAddress>& shippingAddress() const { return shippingAddress_; }
  const std::optional<PLUserDetails>& userDetails() const { return userDetails_; }
  const std::optional<PLMerchantDetails>& merchantDetails() const { return merchantDetails_; }
  const std::optional<PLDynamicDescriptor>& dynamicDescriptor() const { return dynamicDescriptor_; }
  // 3-D Secure challenge time-out in minutes (the challenge refuses fewer than 5; the input takes any value).
  std::int64_t timeout() const { return timeout_; }
  // Gateway request time-out in seconds.
  std::int64_t requestTimeout() const { return requestTimeout_; }

  nlohmann::json toJson() const;
  static PLInput fromJson(const nlohmann::json& j);  // throws DecodingError

 private:
  std::string sessionToken_;
  std::string merchantId_;
  std::string merchantSiteId_;
  std::string applePayMerchantId_;
  std::string currency_;
  std::string amount_;
  PLPaymentOption paymentOption_;
  OptString userTokenId_;
  OptString clientUniqueId_;
  OptString clientRequestId_;
  OptString customData_;
  std::shared_ptr<const PLBillingAddress> billingAddress_;
  std::shared_ptr<const PLShippingAddress> shippingAddress_;
  std::optional<PLUserDetails> userDetails_;
  std::optional<PLMerchantDetails> merchantDetails_;
  std::optional<PLDynamicDescriptor> dynamicDescriptor_;
  std::int64_t timeout_;
  std::int64_t requestTimeout_;
};

PELORA_EXPORT void to_json(nlohmann::json& j, const PLInput& input);

}  // namespace pelora
