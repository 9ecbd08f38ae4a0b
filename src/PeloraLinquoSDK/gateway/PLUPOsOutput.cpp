/*
 * Reads the user's saved payment methods from JSON, one record per list entry in the order
 * received. An exception from any entry abandons the whole list.
 */
#include "PeloraLinquoSDK/gateway/PLUPOsOutput.h"

#include "PeloraLinquoSDK/records/JsonSupport.h"

namespace pelora {

using namespace jsonutil;

PLUPOsOutput::PaymentMethod::UPOData PLUPOsOutput::PaymentMethod::UPOData::fromJson(const nlohmann::json& j) {
  expectObject(j);
  // The values fill the struct by position, so this order must match the declaration; all six have
  // the same type, and a swap would still compile.
  return UPOData{optionalString(j, "ccCardNumber"), optionalString(j, "ccExpMonth"), optionalString(j, "ccExpYear"),
                 optionalString(j, "ccNameOnCard"), optionalString(j, "brand"),      optionalString(j, "email")};
}

PLUPOsOutput::PaymentMethod PLUPOsOutput::PaymentMethod::fromJson(const nlohmann::json& j) {
  expectObject(j);
  PaymentMethod m;
  m.userPaymentOptionId = requireInt64(j, "userPaymentOptionId");
  m.paymentMethodName = requireString(j, "paymentMethodName");
  m.upoStatus = requireString(j, "upoStatus");
  m.upoName = requireString(j, "upoName");
  if (const auto* data = optionalObject(j, "upoData")) {
    m.upoData = nested("upoData", [&] { return UPOData::fromJson(*data); });
  }
  return m;
}

PLUPOsOutput PLUPOsOutput::fromJson(const nlohmann::json& j) {
  expectObject(j);
  const auto& list = requireArray(j, "paymentMethods");
  PLUPOsOutput out;
  out.paymentMethods.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The label carries the zero-based index, so the fourth entry is read under
    // "paymentMethods.3".
    out.paymentMethods.push_back(
        nested("paymentMethods." + std::to_string(i), [&] { return PaymentMethod::fromJson(list[i]); }));
  }
  return out;
}

}  // namespace pelora
