/*
 * Keeps an address as a row of optional texts matched by position with a table of JSON keys. Both
 * directions of the JSON conversion hand that table to the shared text-field helpers, so no field
 * is converted by name here.
 */
#include "PeloraLinquoSDK/records/PLBillingAddress.h"

#include "PeloraLinquoSDK/records/TextFields.h"

namespace pelora {

// The order must match the initialiser of v_ in the constructor: index 0 is "firstName" and index
// 9 is "zip" in both. Moving a key in only one of them would write a value under the wrong name
// without any compile error.
const std::array<const char*, 16> PLBillingAddress::kKeys = {
    "firstName",    "lastName", "country",      "state", "county", "city", "address",   "addressLine2",
    "addressLine3", "zip",      "addressMatch", "email", "phone",  "cell", "homePhone", "workPhone"};

// All parameters have the same type, so the compiler cannot catch swapped arguments.
PLBillingAddress::PLBillingAddress(OptString firstName, OptString lastName, OptString country, OptString state,
                                   OptString county, OptString city, OptString address, OptString addressLine2,
                                   OptString addressLine3, OptString zip, OptString addressMatch, OptString email,
                                   OptString phone, OptString cell, OptString homePhone, OptString workPhone)
    : v_{std::move(firstName),    std::move(lastName), std::move(country),      std::move(state),
         std::move(county),       std::move(city),     std::move(address),      std::move(addressLine2),
         std::move(addressLine3), std::move(zip),      std::move(addressMatch), std::move(email),
         std::move(phone),        std::move(cell),     std::move(homePhone),    std::move(workPhone)} {}

nlohmann::json PLBillingAddress::toJson() const { return detail::textFieldsToJson(kKeys, v_); }

std::shared_ptr<const PLBillingAddress> PLBillingAddress::fromJson(const nlohmann::json& j) {
  // make_shared cannot reach the protected constructor.
  return std::shared_ptr<const PLBillingAddress>(new PLBillingAddress(detail::textFieldsFromJson(kKeys, j)));
}

// nlohmann finds this overload by argument-dependent lookup, which lets jsonutil::putOrNull assign
// an address directly to a JSON member.
void to_json(nlohmann::json& j, const PLBillingAddress& a) { j = a.toJson(); }

}  // namespace pelora
