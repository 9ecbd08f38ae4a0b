/*
 * Writes input errors to JSON as their raw numbers and reads them back, singly or as a list, with
 * a DecodingError for whatever doesn't fit.
 */
#include "PeloraLinquoSDK/records/InputError.h"

#include <string>

#include "PeloraLinquoSDK/records/JsonSupport.h"

namespace pelora {

std::optional<InputError> inputErrorFromRawValue(std::int64_t rawValue) {
  // The cast itself checks nothing, so an error numbered above 7 needs this bound raised too.
  if (rawValue < 0 || rawValue > 7) return std::nullopt;
  return static_cast<InputError>(rawValue);
}

void to_json(nlohmann::json& j, InputError error) { j = rawValue(error); }

InputError inputErrorFromJson(const nlohmann::json& j) {
  if (!j.is_number()) {
    throw DecodingError(DecodingError::Kind::typeMismatch, "", "an input error is a number");
  }
  std::int64_t raw;
  try {
    raw = jsonutil::asInt64(j);
  } catch (const DecodingError&) {
    // Rethrown as corrupted data: the type was right, a number, but its value can't be used.
    throw DecodingError(DecodingError::Kind::dataCorrupted, "", "not an input error: " + j.dump());
  }
  auto error = inputErrorFromRawValue(raw);
  if (!error) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, "", "not an input error: " + std::to_string(raw));
  }
  return *error;
}

std::vector<InputError> inputErrorsFromJson(const nlohmann::json& j) {
  jsonutil::expectArray(j);
  std::vector<InputError> errors;
  errors.reserve(j.size());
  for (std::size_t i = 0; i < j.size(); ++i) {
    // The element's index is passed along as the name of the nested step.
    errors.push_back(jsonutil::nested(std::to_string(i), [&] { return inputErrorFromJson(j[i]); }));
  }
  return errors;
}

}  // namespace pelora
