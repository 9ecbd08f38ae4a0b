// The transaction data the checkout screen and the card field carry: the payment input without its two time-outs,
// plus an optional country override and forceWebChallenge. Value record; immutable. The two addresses are shared
// with the input it was built from.
//
// The host builds it (initialiser or transactionDetails()); the accessors are meant for the kit's own screens.
// JSON: the six texts and "forceWebChallenge" always written, every other absent member left out (the nested
// records keep their own rules); the override's key is "countryOverrde" as the gateway contract spells it.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/records/PLInput.h"

namespace pelora {

class PELORA_EXPORT CheckoutTransactionDetails {
 public:
  using OptString = std::optional<std::string>;

  // Memberwise, in stored order; stores every argument unchanged.
  CheckoutTransactionDetails(std::string sessionToken, std::string merchantId, std::string applePayMerchantId,
                             std::string merchantSiteId, std::string currency, std::string amount,
                             OptString userTokenId, OptString clientUniqueId, OptString clientRequestId,
                             OptString customData, std::shared_ptr<const PLBillingAddress> billingAddress,
                             std::shared_ptr<const PLShippingAddress> shippingAddress,
                             std::optional<PLUserDetails> userDetails, std::optional<PLMerchantDetails> merchantDetails,
                             std::optional<PLDynamicDescriptor> dynamicDescriptor,
                             std::optional<PLPaymentOption> paymentOption, OptString countryOverrde,
                             bool forceWebChallenge);

  // Copies the input's members by name; the country override is the text under "pldbg_country" of
  // `additionalParams` (absent when the parameters are absent, not an object, lack the key or hold another type
  // there). Every other entry and the input's two time-outs are dropped. Never fails.
  static CheckoutTransactionDetails transactionDetails(const PLInput& input,
                                                       const std::optional<nlohmann::json>& additionalParams,
                                                       bool forceWebChallenge);

  const std::string& sessionToken() const { return sessionToken_; }
  const std::string& merchantId() const { return merchantId_; }
  const std::string& applePayMerchantId() const { return applePayMerchantId_; }
  const std::string& merchantSiteId() const { return merchantSiteId_; }
  const std::string& currency() const { return currency_; }
  const std::string& amount() const { return amount_; }
  const OptString& userTokenId() const { return userTokenId_; }
  const OptString& clientUniqueId() const { return clientUniqueId_; }
  const OptString& clientRequestId() const { return clientRequestId_; }
  const OptString& customData() const { return customData_; }
  const std::shared_ptr<const PLBillingAddress>& billingAddress() const { return billingAddress_; }
  const std::shared_ptr<const PLShippingAddress>& shippingAddress() const { return shippingAddress_; }
  const std::optional<PLUserDetails>& userDetails() const { return userDetails_; }
  const std::optional<PLMerchantDetails>& merchantDetails() const { return merchantDetails_; }
  const std::optional<PLDynamicDescriptor>& dynamicDescriptor() const { return dynamicDescriptor_; }
  const std::optional<PLPaymentOption>& paymentOption() const { return paymentOption_; }
  const OptString& countryOverrde() const { return countryOverrde_; }
  bool forceWebChallenge() const { return forceWebChallenge_; }

  nlohmann::json toJson() const;
  static CheckoutTransactionDetails fromJson(const nlohmann::json& j);  // throws DecodingError

 private:
  std::string sessionToken_;
  std::string merchantId_;
  std::string applePayMerchantId_;
  std::string merchantSiteId_;
  std::string currency_;
  std::string amount_;
  OptString userTokenId_;
  OptString clientUniqueId_;
  OptString clientRequestId_;
  OptString customData_;
  std::shared_ptr<const PLBillingAddress> billingAddress_;
  std::shared_ptr<const PLShippingAddress> shippingAddress_;
  std::optional<PLUserDetails> userDetails_;
  std::optional<PLMerchantDetails> merchantDetails_;
  std::optional<PLDynamicDescriptor> dynamicDescriptor_;
  std::optional<PLPaymentOption> paymentOption_;
  OptString countryOverrde_;
  bool forceWebChallenge_;
};

PELORA_EXPORT void to_json(nlohmann::json& j, const CheckoutTransactionDetails& d);

}  // namespace pelora
