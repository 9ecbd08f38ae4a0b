// Lenient lookups in gateway and web-page JSON: a value counts only when it has the JSON type the reader needs;
// any other type, null included, reads as absent. Never throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pelora::flow {

// The member `key` of `object`, or nullptr when `object` is no JSON object or lacks the key.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key);

// The member when it is a JSON object, else nullptr.
const nlohmann::json* objectAt(const nlohmann::json& object, std::string_view key);

// The member when it is a JSON string.
std::optional<std::string> textAt(const nlohmann::json& object, std::string_view key);

// The member when it is a JSON boolean.
std::optional<bool> boolAt(const nlohmann::json& object, std::string_view key);

// The member when it is a whole JSON number (an integral floating-point value included) within the signed 64-bit
// range.
std::optional<std::int64_t> wholeNumberAt(const nlohmann::json& object, std::string_view key);

// "paymentOption" -> "card" -> "threeD" of a gateway object, each level a JSON object; nullptr otherwise.
const nlohmann::json* cardThreeD(const nlohmann::json& answer);

// Parses an optional sign followed by decimal digits only, within the signed 64-bit range.
std::optional<std::int64_t> parseDecimalInt64(std::string_view text);

}  // namespace pelora::flow
