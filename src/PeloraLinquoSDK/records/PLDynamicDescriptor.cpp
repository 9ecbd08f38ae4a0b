/*
 * Converts a pair of optional merchant texts to and from JSON through the shared text-field
 * helpers, pairing keys and values by position.
 */
#include "PeloraLinquoSDK/records/PLDynamicDescriptor.h"

#include "PeloraLinquoSDK/records/TextFields.h"

namespace pelora {

// Must keep the order of the constructor's v_ initialiser: name first, then phone.
const std::array<const char*, 2> PLDynamicDescriptor::kKeys = {"merchantName", "merchantPhone"};

PLDynamicDescriptor::PLDynamicDescriptor(OptString merchantName, OptString merchantPhone)
    : v_{std::move(merchantName), std::move(merchantPhone)} {}

nlohmann::json PLDynamicDescriptor::toJson() const { return detail::textFieldsToJson(kKeys, v_); }

PLDynamicDescriptor PLDynamicDescriptor::fromJson(const nlohmann::json& j) {
  return PLDynamicDescriptor(detail::textFieldsFromJson(kKeys, j));
}

void to_json(nlohmann::json& j, const PLDynamicDescriptor& d) { j = d.toJson(); }

}  // namespace pelora
