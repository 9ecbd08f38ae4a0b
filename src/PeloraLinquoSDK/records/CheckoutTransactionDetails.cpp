/*
 * Collects a payment's fields from a PLInput into one record and turns that record into JSON and
 * back. transactionDetails() takes the input's values and adds a country from the additional
 * parameters and the web challenge flag. toJson() and fromJson() mirror each other: the same keys,
 * the same split between required and optional fields, and nested records handled by their own
 * types. A field that is added or renamed therefore has to change in the constructor, in both of
 * its callers here and on both JSON sides.
 */
#include "PeloraLinquoSDK/records/CheckoutTransactionDetails.h"

#include "PeloraLinquoSDK/gateway/GatewayKeys.h"
#include "PeloraLinquoSDK/records/JsonSupport.h"

namespace pelora {

// Arguments are matched by position alone, and neighbours share a type (six strings, then four
// optional strings), so two swapped ones still compile. Each initializer reads just its own
// parameter, so none depends on a member set before it.
CheckoutTransactionDetails::CheckoutTransactionDetails(
    std::string sessionToken, std::string merchantId, std::string applePayMerchantId, std::string merchantSiteId,
    std::string currency, std::string amount, OptString userTokenId, OptString clientUniqueId,
    OptString clientRequestId, OptString customData, std::shared_ptr<const PLBillingAddress> billingAddress,
    std::shared_ptr<const PLShippingAddress> shippingAddress, std::optional<PLUserDetails> userDetails,
    std::optional<PLMerchantDetails> merchantDetails, std::optional<PLDynamicDescriptor> dynamicDescriptor,
    std::optional<PLPaymentOption> paymentOption, OptString countryOverrde, bool forceWebChallenge)
    : sessionToken_(std::move(sessionToken)),
      merchantId_(std::move(merchantId)),
      applePayMerchantId_(std::move(applePayMerchantId)),
      merchantSiteId_(std::move(merchantSiteId)),
      currency_(std::move(currency)),
      amount_(std::move(amount)),
      userTokenId_(std::move(userTokenId)),
      clientUniqueId_(std::move(clientUniqueId)),
      clientRequestId_(std::move(clientRequestId)),
      customData_(std::move(customData)),
      billingAddress_(std::move(billingAddress)),
      shippingAddress_(std::move(shippingAddress)),
      userDetails_(std::move(userDetails)),
      merchantDetails_(std::move(merchantDetails)),
      dynamicDescriptor_(std::move(dynamicDescriptor)),
      paymentOption_(std::move(paymentOption)),
      countryOverrde_(std::move(countryOverrde)),
      forceWebChallenge_(forceWebChallenge) {}

CheckoutTransactionDetails CheckoutTransactionDetails::transactionDetails(
    const PLInput& input, const std::optional<nlohmann::json>& additionalParams, bool forceWebChallenge) {
  // Stays empty without additional parameters; the input itself is not asked for a country.
  OptString country;
  if (additionalParams) country = jsonutil::stringAt(*additionalParams, GatewayKeys::pldbgCountry);
  // The order must follow the constructor's parameter list exactly, since the compiler can't tell
  // a merchantId from a merchantSiteId.
  return CheckoutTransactionDetails(
      input.sessionToken(), input.merchantId(), input.applePayMerchantId(), input.merchantSiteId(), input.currency(),
      input.amount(), input.userTokenId(), input.clientUniqueId(), input.clientRequestId(), input.customData(),
      input.billingAddress(), input.shippingAddress(), input.userDetails(), input.merchantDetails(),
      input.dynamicDescriptor(), input.paymentOption(), std::move(country), forceWebChallenge);
}

nlohmann::json CheckoutTransactionDetails::toJson() const {
  using jsonutil::putIfPresent;
  nlohmann::json j = nlohmann::json::object();
  // These six strings and the flag at the end are written even when empty, because fromJson()
  // requires their keys.
  j["sessionToken"] = sessionToken_;
  j["merchantId"] = merchantId_;
  j["applePayMerchantId"] = applePayMerchantId_;
  j["merchantSiteId"] = merchantSiteId_;
  j["currency"] = currency_;
  j["amount"] = amount_;
  putIfPresent(j, "userTokenId", userTokenId_);
  putIfPresent(j, "clientUniqueId", clientUniqueId_);
  putIfPresent(j, "clientRequestId", clientRequestId_);
  putIfPresent(j, "customData", customData_);
  putIfPresent(j, "billingAddress", billingAddress_);
  putIfPresent(j, "shippingAddress", shippingAddress_);
  putIfPresent(j, "userDetails", userDetails_);
  putIfPresent(j, "merchantDetails", merchantDetails_);
  putIfPresent(j, "dynamicDescriptor", dynamicDescriptor_);
  putIfPresent(j, "paymentOption", paymentOption_);
  // fromJson() reads the key in this same spelling. As the field is optional there, changing one
  // side alone would lose the country without an error.
  putIfPresent(j, "countryOverrde", countryOverrde_);
  j["forceWebChallenge"] = forceWebChallenge_;
  return j;
}

CheckoutTransactionDetails CheckoutTransactionDetails::fromJson(const nlohmann::json& j) {
  using namespace jsonutil;
  // Comes first so that the key lookups below only ever work on an object.
  expectObject(j);
  // The nested records are decoded into locals before the return statement, so a fault in one of
  // them surfaces before a missing required string does.
  auto billing = optionalRecord<std::shared_ptr<const PLBillingAddress>>(j, "billingAddress", PLBillingAddress::fromJson);
  auto shipping = optionalRecord<std::shared_ptr<const PLShippingAddress>>(j, "shippingAddress", PLShippingAddress::fromJson);
  auto user = optionalRecord<std::optional<PLUserDetails>>(j, "userDetails", PLUserDetails::fromJson);
  auto merchant = optionalRecord<std::optional<PLMerchantDetails>>(j, "merchantDetails", PLMerchantDetails::fromJson);
  auto descriptor = optionalRecord<std::optional<PLDynamicDescriptor>>(j, "dynamicDescriptor", PLDynamicDescriptor::fromJson);
  auto option = optionalRecord<std::optional<PLPaymentOption>>(j, "paymentOption", PLPaymentOption::fromJson);
  // C++ leaves the evaluation order of these arguments open, so when several required fields are
  // missing, which one gets reported isn't fixed.
  return CheckoutTransactionDetails(
      requireString(j, "sessionToken"), requireString(j, "merchantId"), requireString(j, "applePayMerchantId"),
      requireString(j, "merchantSiteId"), requireString(j, "currency"), requireString(j, "amount"),
      optionalString(j, "userTokenId"), optionalString(j, "clientUniqueId"), optionalString(j, "clientRequestId"),
      optionalString(j, "customData"), std::move(billing), std::move(shipping), std::move(user), std::move(merchant),
      std::move(descriptor), std::move(option), optionalString(j, "countryOverrde"),
      requireBool(j, "forceWebChallenge"));
}

// nlohmann::json finds this overload by argument-dependent lookup, so a record can be assigned
// straight to a JSON value.
void to_json(nlohmann::json& j, const CheckoutTransactionDetails& d) { j = d.toJson(); }

}  // namespace pelora
