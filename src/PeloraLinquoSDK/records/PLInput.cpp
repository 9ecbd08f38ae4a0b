/*
 * Holds everything a payment request is built from and converts it to and from JSON. Nested
 * records do their own conversion, and this code joins them under their keys. Required fields must
 * be present when reading, while optional ones are written as null when absent and read back as
 * absent from either null or a missing key.
 */
#include "PeloraLinquoSDK/records/PLInput.h"

#include "PeloraLinquoSDK/records/JsonSupport.h"

namespace pelora {

// The first six parameters are all plain strings, so swapped arguments compile silently. Note that
// applePayMerchantId comes before merchantSiteId here, although the initialiser list names them
// the other way round.
PLInput::PLInput(std::string sessionToken, std::string merchantId, std::string applePayMerchantId,
                 std::string merchantSiteId, std::string currency, std::string amount, PLPaymentOption paymentOption,
                 OptString userTokenId, OptString clientUniqueId, OptString clientRequestId, OptString customData,
                 std::shared_ptr<const PLBillingAddress> billingAddress,
                 std::shared_ptr<const PLShippingAddress> shippingAddress, std::optional<PLUserDetails> userDetails,
                 std::optional<PLMerchantDetails> merchantDetails, std::optional<PLDynamicDescriptor> dynamicDescriptor,
                 std::int64_t timeout, std::int64_t requestTimeout)
    : sessionToken_(std::move(sessionToken)),
      merchantId_(std::move(merchantId)),
      merchantSiteId_(std::move(merchantSiteId)),
      applePayMerchantId_(std::move(applePayMerchantId)),
      currency_(std::move(currency)),
      amount_(std::move(amount)),
      paymentOption_(std::move(paymentOption)),
      userTokenId_(std::move(userTokenId)),
      clientUniqueId_(std::move(clientUniqueId)),
      clientRequestId_(std::move(clientRequestId)),
      customData_(std::move(customData)),
      billingAddress_(std::move(billingAddress)),
      shippingAddress_(std::move(shippingAddress)),
      userDetails_(std::move(userDetails)),
      merchantDetails_(std::move(merchantDetails)),
      dynamicDescriptor_(std::move(dynamicDescriptor)),
      timeout_(timeout),
      requestTimeout_(requestTimeout) {}

nlohmann::json PLInput::toJson() const {
  using jsonutil::putOrNull;
  nlohmann::json j = nlohmann::json::object();
  j["sessionToken"] = sessionToken_;
  j["merchantId"] = merchantId_;
  j["applePayMerchantId"] = applePayMerchantId_;
  j["merchantSiteId"] = merchantSiteId_;
  j["currency"] = currency_;
  j["amount"] = amount_;
  // Written without a presence test because a payment option is always held, matching the
  // requireObject call in fromJson.
  j["paymentOption"] = paymentOption_.toJson();
  putOrNull(j, "userTokenId", userTokenId_);
  putOrNull(j, "clientUniqueId", clientUniqueId_);
  putOrNull(j, "clientRequestId", clientRequestId_);
  putOrNull(j, "customData", customData_);
  // The addresses are shared pointers and the records below are optionals. putOrNull handles both
  // alike: it tests for presence, then writes the pointed-to record through its to_json.
  putOrNull(j, "billingAddress", billingAddress_);
  putOrNull(j, "shippingAddress", shippingAddress_);
  putOrNull(j, "userDetails", userDetails_);
  putOrNull(j, "merchantDetails", merchantDetails_);
  putOrNull(j, "dynamicDescriptor", dynamicDescriptor_);
  j["timeout"] = timeout_;
  j["requestTimeout"] = requestTimeout_;
  return j;
}

PLInput PLInput::fromJson(const nlohmann::json& j) {
  using namespace jsonutil;
  expectObject(j);
  // `option` refers into `j` and is read right away, so no copy is needed. Errors from inside it
  // get the "paymentOption" prefix.
  const auto& option = requireObject(j, "paymentOption");
  auto paymentOption = nested("paymentOption", [&] { return PLPaymentOption::fromJson(option); });

  // The template argument decides what absent looks like: a null pointer for the addresses, an
  // empty optional for the other records. A value of the wrong type, such as a text under
  // "billingAddress", still throws typeMismatch with that key as its path.
  auto billing = optionalRecord<std::shared_ptr<const PLBillingAddress>>(j, "billingAddress", PLBillingAddress::fromJson);
  auto shipping = optionalRecord<std::shared_ptr<const PLShippingAddress>>(j, "shippingAddress", PLShippingAddress::fromJson);
  auto user = optionalRecord<std::optional<PLUserDetails>>(j, "userDetails", PLUserDetails::fromJson);
  auto merchant = optionalRecord<std::optional<PLMerchantDetails>>(j, "merchantDetails", PLMerchantDetails::fromJson);
  auto descriptor = optionalRecord<std::optional<PLDynamicDescriptor>>(j, "dynamicDescriptor", PLDynamicDescriptor::fromJson);

  // C++ does not fix the order in which these arguments are evaluated, so when several fields are
  // faulty, which one gets reported is unspecified. The nested records above are read earlier, so
  // their errors come first. Both timeouts accept 30.0 as 30 but reject 30.5 as dataCorrupted.
  return PLInput(requireString(j, "sessionToken"), requireString(j, "merchantId"),
                 requireString(j, "applePayMerchantId"), requireString(j, "merchantSiteId"),
                 requireString(j, "currency"), requireString(j, "amount"), std::move(paymentOption),
                 optionalString(j, "userTokenId"), optionalString(j, "clientUniqueId"),
                 optionalString(j, "clientRequestId"), optionalString(j, "customData"), std::move(billing),
                 std::move(shipping), std::move(user), std::move(merchant), std::move(descriptor),
                 requireInt64(j, "timeout"), requireInt64(j, "requestTimeout"));
}

void to_json(nlohmann::json& j, const PLInput& input) { j = input.toJson(); }

}  // namespace pelora
