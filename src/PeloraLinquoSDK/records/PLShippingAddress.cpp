/*
 * Stores a shipping address as fourteen optional texts in one array and converts it to and from
 * JSON with the shared text-field helpers. Keys and values are paired by index, so the key table
 * and the constructor's list must change together. Decoding yields a shared, read-only object.
 */
#include "PeloraLinquoSDK/records/PLShippingAddress.h"

#include "PeloraLinquoSDK/records/TextFields.h"

namespace pelora {

// The order differs from PLUserDetails: index 3 is "state" here but "zip" there, so arguments
// cannot be carried over from one constructor to the other by position.
const std::array<const char*, 14> PLShippingAddress::kKeys = {
    "firstName",    "lastName",     "country", "state",        "county", "city",  "address",
    "addressLine2", "addressLine3", "zip",     "addressMatch", "email",  "phone", "cell"};

// The moves follow kKeys entry by entry. addressMatch is plain optional text like the rest and is
// not checked here.
PLShippingAddress::PLShippingAddress(OptString firstName, OptString lastName, OptString country, OptString state,
                                     OptString county, OptString city, OptString address, OptString addressLine2,
                                     OptString addressLine3, OptString zip, OptString addressMatch, OptString email,
                                     OptString phone, OptString cell)
    : v_{std::move(firstName),    std::move(lastName), std::move(country),      std::move(state),
         std::move(county),       std::move(city),     std::move(address),      std::move(addressLine2),
         std::move(addressLine3), std::move(zip),      std::move(addressMatch), std::move(email),
         std::move(phone),        std::move(cell)} {}

nlohmann::json PLShippingAddress::toJson() const { return detail::textFieldsToJson(kKeys, v_); }

// The pointer is to a const object, so holders can share one address without any of them changing
// it for the others.
std::shared_ptr<const PLShippingAddress> PLShippingAddress::fromJson(const nlohmann::json& j) {
  return std::shared_ptr<const PLShippingAddress>(new PLShippingAddress(detail::textFieldsFromJson(kKeys, j)));
}

void to_json(nlohmann::json& j, const PLShippingAddress& a) { j = a.toJson(); }

}  // namespace pelora
