/*
 * Reads values out of JSON of uncertain shape. The typed readers go through member and then test
 * the type, so a missing key, a wrong type and a container that is no object all come back as
 * absent. The returned pointers point into the caller's JSON and last only while that value lives
 * unchanged.
 */
#include "PeloraLinquoSDK/flow/JsonLookup.h"

#include <cmath>
#include <limits>

namespace pelora::flow {

const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end()) return nullptr;
  return &*it;
}

const nlohmann::json* objectAt(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  return value != nullptr && value->is_object() ? value : nullptr;
}

std::optional<std::string> textAt(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<bool> boolAt(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::optional<std::int64_t> wholeNumberAt(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  // Tested first because the library also reports unsigned values as integers; one above
  // 9223372036854775807 would otherwise wrap to a negative number.
  if (value->is_number_unsigned()) {
    auto n = value->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  if (value->is_number_float()) {
    // JSON does not tell 30 from 30.0; an integral value inside the signed 64-bit range counts.
    double d = value->get<double>();
    // The upper bound is exclusive because 2^63 does not fit. 30.5 and NaN both fail the
    // truncation test.
    if (std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
      return static_cast<std::int64_t>(d);
    }
  }
  return std::nullopt;
}

const nlohmann::json* cardThreeD(const nlohmann::json& answer) {
  const nlohmann::json* paymentOption = objectAt(answer, "paymentOption");
  if (paymentOption == nullptr) return nullptr;
  const nlohmann::json* card = objectAt(*paymentOption, "card");
  if (card == nullptr) return nullptr;
  return objectAt(*card, "threeD");
}

std::optional<std::int64_t> parseDecimalInt64(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Refuses empty text and a lone sign.
  if (i == text.size()) return std::nullopt;
  // Accumulate as a negative number so that the minimum value fits.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    // Tested before multiplying, so nothing overflows. For a final digit 8 the limit is
    // -922337203685477580, which lets the minimum through; for 9 it is -922337203685477579, so the
    // same prefix is refused.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // The minimum has no positive counterpart: 9223372036854775808 is accepted only with a minus
  // sign.
  if (value == kMin) return std::nullopt;
  return -value;
}

}  // namespace pelora::flow
