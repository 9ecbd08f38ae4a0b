// JSON helpers shared by the whole kit, over nlohmann::json.
//
// Three groups:
//  - Strict decoding, for records read from JSON (`fromJson`): a missing key, a null where a value is required or a
//    value of the wrong JSON type throws DecodingError with its kind and the key path. Unknown keys are never an
//    error. Objects given to these readers must be JSON objects (else typeMismatch).
//  - Lenient lookups, for gateway and web-page answers: a value counts only when it has the JSON type asked for;
//    any other type, JSON null included, or a receiver that is not an object, gives "absent". They never throw.
//  - Writers: putOrNull (absent -> key with null) and putIfPresent (absent -> key left out), and the compact
//    serialiser, which refuses text that is not valid UTF-8 instead of sending something else.
//
// Numbers: a "whole number" is a JSON integer, or a JSON floating-point number with an integral value inside the
// signed 64-bit range (JSON does not tell 30 and 30.0 apart). Booleans are never numbers and numbers never booleans.
//
// Never use operator[] on a const json or get<>() without a type test on outside input: use these helpers.
// All functions are safe from any thread (no shared state).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace pelora {

// A record could not be read from JSON. Kinds follow the usual decoder error kinds.
class DecodingError : public std::runtime_error {
 public:
  enum class Kind {
    keyNotFound,    // a required key is missing
    valueNotFound,  // a required key holds null
    typeMismatch,   // a value has another JSON type than the record needs
    dataCorrupted,  // the type is right but the value is not acceptable (unknown enum value, 30.5 for an integer)
  };

  DecodingError(Kind kind, std::string codingPath, std::string detail);

  Kind kind() const { return kind_; }
  // Dotted path from the outermost record to the faulty value, e.g. "paymentOption.card.CVV"; "" for the top level.
  const std::string& codingPath() const { return codingPath_; }
  const std::string& detail() const { return detail_; }

  // The same error, with `prefix` put in front of the path (used when a nested record's reader fails).
  DecodingError prefixed(std::string_view prefix) const;

 private:
  Kind kind_;
  std::string codingPath_;
  std::string detail_;
};

const char* toString(DecodingError::Kind kind);

// A JSON value could not be serialised (text that is not valid UTF-8).
class JsonEncodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace jsonutil {

using nlohmann::json;

// ---- Strict decoding ---------------------------------------------------------------------------------------

// Throws typeMismatch unless `value` is an object (or array).
void expectObject(const json& value, std::string_view path = {});
void expectArray(const json& value, std::string_view path = {});

// Converts one value; throws typeMismatch (or dataCorrupted for a non-integral or out-of-range number).
std::string asString(const json& value, std::string_view path = {});
std::int64_t asInt64(const json& value, std::string_view path = {});
bool asBool(const json& value, std::string_view path = {});

// Required members of `object`: keyNotFound when missing, valueNotFound when null, then as the converters above.
const json& requireValue(const json& object, std::string_view key);
std::string requireString(const json& object, std::string_view key);
std::int64_t requireInt64(const json& object, std::string_view key);
bool requireBool(const json& object, std::string_view key);
const json& requireObject(const json& object, std::string_view key);
const json& requireArray(const json& object, std::string_view key);

// Optional members: missing or null -> absent (nullptr); present with another type -> typeMismatch.
const json* optionalValue(const json& object, std::string_view key);
std::optional<std::string> optionalString(const json& object, std::string_view key);
std::optional<std::int64_t> optionalInt64(const json& object, std::string_view key);
std::optional<bool> optionalBool(const json& object, std::string_view key);
const json* optionalObject(const json& object, std::string_view key);
const json* optionalArray(const json& object, std::string_view key);

// Runs `read()` (a nested record's reader) and puts `key` in front of the path of any DecodingError it throws.
template <class Read>
auto nested(std::string_view key, Read&& read) -> decltype(read()) {
  try {
    return read();
  } catch (const DecodingError& e) {
    throw e.prefixed(key);
  }
}

// Reads the optional nested record under `key` with `read(const json&)`. Missing or null gives `Result{}` (absent);
// a wrong type, or a reader that fails, throws with `key` in front of the path.
template <class Result, class Read>
Result optionalRecord(const json& object, std::string_view key, Read&& read) {
  const json* value = optionalObject(object, key);
  if (value == nullptr) return Result{};
  return nested(key, [&] { return Result(read(*value)); });
}

// ---- Lenient lookups (gateway and web answers) -------------------------------------------------------------

// The member under `key` when `object` is an object holding it (null included); otherwise nullptr.
const json* member(const json& object, std::string_view key);
std::optional<std::string> stringAt(const json& object, std::string_view key);
std::optional<std::int64_t> intAt(const json& object, std::string_view key);
std::optional<bool> boolAt(const json& object, std::string_view key);
const json* objectAt(const json& object, std::string_view key);
const json* arrayAt(const json& object, std::string_view key);

// Walks nested objects: objectAtPath(o, {"paymentOption", "card", "threeD"}). A level that is missing or not an
// object makes the result absent.
const json* objectAtPath(const json& object, std::initializer_list<std::string_view> path);

// ---- Writers -----------------------------------------------------------------------------------------------

// An optional value or a shared pointer to one: tested for presence, then read through `*`.
template <class T>
concept MaybeValue = !std::is_pointer_v<T> && requires(const T& value) {
  static_cast<bool>(value);
  *value;
};

// Writes `value` under `key`, or null when absent. Works for every type with a to_json (records, texts, numbers).
template <MaybeValue M>
void putOrNull(json& object, const char* key, const M& value) {
  if (value) {
    object[key] = *value;
  } else {
    object[key] = nullptr;
  }
}

// Writes `value` under `key`, or leaves the key out when absent.
template <MaybeValue M>
void putIfPresent(json& object, const char* key, const M& value) {
  if (value) object[key] = *value;
}

// ---- Text ----------------------------------------------------------------------------------------------------

// Compact text of `value` (no spaces, no sorting guarantees). Throws JsonEncodingError when a text in it is not
// valid UTF-8.
std::string dumpCompact(const json& value);

// The JSON object that `text` holds, or absent when it is empty, does not parse or its top level is not an object.
// Never throws.
std::optional<json> parseObject(std::string_view text);

}  // namespace jsonutil
}  // namespace pelora
