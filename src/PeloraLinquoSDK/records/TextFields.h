// Internal: storage shared by the records whose members are all optional texts, written with null for an absent
// member and read with every key optional.
#pragma once

#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "PeloraLinquoSDK/records/JsonSupport.h"
#include "PeloraLinquoSDK/records/TextValues.h"

namespace pelora::detail {

using OptString = std::optional<std::string>;

// Every key written; absent values as null.
template <std::size_t N>
nlohmann::json textFieldsToJson(const std::array<const char*, N>& keys, const TextValues<N>& values) {
  nlohmann::json j = nlohmann::json::object();
  for (std::size_t i = 0; i < N; ++i) jsonutil::putOrNull(j, keys[i], values[i]);
  return j;
}

// Every key optional (missing or null: absent); a present non-string fails with typeMismatch.
template <std::size_t N>
TextValues<N> textFieldsFromJson(const std::array<const char*, N>& keys, const nlohmann::json& j) {
  jsonutil::expectObject(j);
  TextValues<N> values;
  for (std::size_t i = 0; i < N; ++i) values[i] = jsonutil::optionalString(j, keys[i]);
  return values;
}

}  // namespace pelora::detail
