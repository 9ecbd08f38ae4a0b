// One reason why the card typed into the card field (or a checkout card row) is invalid.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

#include "PeloraLinquoSDK/Export.h"

namespace pelora {

enum class InputError : std::int64_t {
  numberEmpty = 0,
  creditCardInvalid = 1,
  expiryEmpty = 2,
  expiryInvalid = 3,
  cvvEmpty = 4,
  cvvInvalid = 5,
  holderNameEmpty = 6,
  holderNameInvalid = 7,
};

// The case with this raw value; absent for any other number.
PELORA_EXPORT std::optional<InputError> inputErrorFromRawValue(std::int64_t rawValue);
inline std::int64_t rawValue(InputError error) { return static_cast<std::int64_t>(error); }

// JSON form: the raw value as a JSON number; a list is an array of numbers in list order.
PELORA_EXPORT void to_json(nlohmann::json& j, InputError error);
// Throws DecodingError: typeMismatch for anything but a number, dataCorrupted for a number that is no raw value.
PELORA_EXPORT InputError inputErrorFromJson(const nlohmann::json& j);
PELORA_EXPORT std::vector<InputError> inputErrorsFromJson(const nlohmann::json& j);

}  // namespace pelora
