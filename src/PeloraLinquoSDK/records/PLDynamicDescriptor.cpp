#include "PeloraLinquoSDK/records/PLDynamicDescriptor.h"

namespace pelora {

const std::array<const char*, 2> PLDynamicDescriptor::kKeys = {"merchantName", "merchantPhone"};

PLDynamicDescriptor::PLDynamicDescriptor(OptString merchantName, OptString merchantPhone)
    : v_{std::move(merchantName), std::move(merchantPhone)} {}

nlohmann::json PLDynamicDescriptor::toJson() const { return detail::textFieldsToJson(kKeys, v_); }

PLDynamicDescriptor PLDynamicDescriptor::fromJson(const nlohmann::json& j) {
  return PLDynamicDescriptor(detail::textFieldsFromJson(kKeys, j));
}

}  // namespace pelora
