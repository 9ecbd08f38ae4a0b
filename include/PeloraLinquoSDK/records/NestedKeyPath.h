// Reads and writes nested JSON objects by a dotted key path ("a.b"). Public.
//
// The path is split at every "." with empty components kept ("" is one empty component, "a..b" has three).
// Reading walks the objects; a missing key or a level that is not an object gives absent.
// Writing changes only what exists: it never creates a key or a level; at the last component it replaces the
// value, or removes the key when `value` is absent; an inner object left empty stays as an empty object.
// No shared state; the caller owns the object.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "PeloraLinquoSDK/Export.h"

namespace pelora {

PELORA_EXPORT std::optional<nlohmann::json> nestedValue(const nlohmann::json& object, const std::string& keyPath);
PELORA_EXPORT void setNestedValue(nlohmann::json& object, const std::string& keyPath, std::optional<nlohmann::json> value);

}  // namespace pelora
