/*
 * Stores a user's details as ten optional texts in one array, with the same index-paired key table
 * and JSON helpers as the other text records.
 */
#include "PeloraLinquoSDK/records/PLUserDetails.h"

#include "PeloraLinquoSDK/records/TextFields.h"

namespace pelora {

// Both toJson and fromJson walk this table, so a key added here needs a value at the same index in
// the constructor and a larger array size.
const std::array<const char*, 10> PLUserDetails::kKeys = {"firstName", "lastName", "address", "zip",     "state",
                                                          "email",     "phone",    "city",    "country", "county"};

// The parameters already stand in kKeys order, with address, zip and state ahead of the contact
// fields and city, country and county last.
PLUserDetails::PLUserDetails(OptString firstName, OptString lastName, OptString address, OptString zip, OptString state,
                             OptString email, OptString phone, OptString city, OptString country, OptString county)
    : v_{std::move(firstName), std::move(lastName), std::move(address), std::move(zip),     std::move(state),
         std::move(email),     std::move(phone),    std::move(city),    std::move(country), std::move(county)} {}

nlohmann::json PLUserDetails::toJson() const { return detail::textFieldsToJson(kKeys, v_); }

PLUserDetails PLUserDetails::fromJson(const nlohmann::json& j) {
  return PLUserDetails(detail::textFieldsFromJson(kKeys, j));
}

void to_json(nlohmann::json& j, const PLUserDetails& d) { j = d.toJson(); }

}  // namespace pelora
