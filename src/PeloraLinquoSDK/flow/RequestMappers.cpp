/*
 * Builds the bodies of the follow-up requests from the first ones: one mapper copies the whole
 * request and drops a branch, the other picks listed keys into a new object.
 */
#include "PeloraLinquoSDK/flow/RequestMappers.h"

#include "PeloraLinquoSDK/flow/KeyPaths.h"

namespace pelora {

nlohmann::json ClientPaymentInputToCompletePaymentInputMapper::map(const nlohmann::json& paymentRequest) const {
  nlohmann::json body = paymentRequest;
  setValueForExistingKeyPath(body, std::nullopt, "paymentOption.card.threeD");
  return body;
}

nlohmann::json InitPaymentInputToVerify3dInputMapper::map(const nlohmann::json& initRequest) const {
  static const char* const kKeys[] = {"clientRequestId", "sessionToken", "userTokenId", "merchantId",
                                      "merchantSiteId",  "amount",       "currency",    "paymentOption"};
  nlohmann::json body = nlohmann::json::object();
  // Input that is no object gives an empty object, not an error.
  if (!initRequest.is_object()) return body;
  for (const char* key : kKeys) {
    // A missing key is left out of the body rather than sent as null.
    auto it = initRequest.find(key);
    if (it != initRequest.end()) body[key] = *it;
  }
  return body;
}

}  // namespace pelora
