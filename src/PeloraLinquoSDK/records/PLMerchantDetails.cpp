/*
 * Keeps fifteen optional texts in one array and converts them to and from JSON through the shared
 * text-field helpers. The key table and the value array are matched by index alone, so the
 * constructor, customField and both JSON directions depend on the same order.
 */
#include "PeloraLinquoSDK/records/PLMerchantDetails.h"

#include "PeloraLinquoSDK/records/TextFields.h"

namespace pelora {

// Entry i names value i, so customField1 sits at index 0. Reordering this table without the
// constructor's list would write values under the wrong keys.
const std::array<const char*, 15> PLMerchantDetails::kKeys = {
    "customField1",  "customField2",  "customField3",  "customField4",  "customField5",
    "customField6",  "customField7",  "customField8",  "customField9",  "customField10",
    "customField11", "customField12", "customField13", "customField14", "customField15"};

// The arguments are taken by value and moved into the array in key order. They all have the same
// type, so the compiler cannot notice two that are swapped.
PLMerchantDetails::PLMerchantDetails(OptString customField1, OptString customField2, OptString customField3,
                                     OptString customField4, OptString customField5, OptString customField6,
                                     OptString customField7, OptString customField8, OptString customField9,
                                     OptString customField10, OptString customField11, OptString customField12,
                                     OptString customField13, OptString customField14, OptString customField15)
    : v_{std::move(customField1),  std::move(customField2),  std::move(customField3),  std::move(customField4),
         std::move(customField5),  std::move(customField6),  std::move(customField7),  std::move(customField8),
         std::move(customField9),  std::move(customField10), std::move(customField11), std::move(customField12),
         std::move(customField13), std::move(customField14), std::move(customField15)} {}

// Numbers count from 1, as in the key names: 1 reads v_[0] and 15 reads v_[14], while 0 and 16
// give an absent value instead of an error.
const PLMerchantDetails::OptString& PLMerchantDetails::customField(std::size_t number) const {
  // Static, because the method returns a reference and a local value would be gone by the time the
  // caller reads it.
  static const OptString none;
  if (number < 1 || number > v_.size()) return none;
  return v_[number - 1];
}

nlohmann::json PLMerchantDetails::toJson() const { return detail::textFieldsToJson(kKeys, v_); }

PLMerchantDetails PLMerchantDetails::fromJson(const nlohmann::json& j) {
  return PLMerchantDetails(detail::textFieldsFromJson(kKeys, j));
}

// Found by nlohmann::json through argument-dependent lookup, so a record can be assigned straight
// to a JSON value.
void to_json(nlohmann::json& j, const PLMerchantDetails& d) { j = d.toJson(); }

}  // namespace pelora
