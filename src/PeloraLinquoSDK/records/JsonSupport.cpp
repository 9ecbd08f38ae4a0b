/*
 * Turns loosely typed nlohmann::json values into C++ values, either strictly by throwing or
 * leniently by returning nothing. On the strict side each reader goes through requireValue or
 * optionalValue to find the member, then through an expect or as function to test its type, and
 * the key doubles as the error path. On the lenient side each lookup goes through member and then
 * tests the type itself. Both sides share wholeNumber, so they agree on which numbers count as
 * integers. Pointers and references handed back point into the caller's JSON.
 */
#include "PeloraLinquoSDK/records/JsonSupport.h"

#include <cmath>
#include <limits>

#include "PeloraLinquoSDK/records/JsonLimits.h"

namespace pelora {

namespace {

// Empty parts are left out together with their punctuation: a typeMismatch at "card" reads
// "typeMismatch at 'card': expected object, found string", and without a path the "at" part
// disappears.
std::string describe(DecodingError::Kind kind, const std::string& path, const std::string& detail) {
  std::string text = toString(kind);
  if (!path.empty()) text += " at '" + path + "'";
  if (!detail.empty()) text += ": " + detail;
  return text;
}

// Integers and floating-point numbers both read as "number". The final "other" is left for kinds
// outside the JSON types, such as nlohmann's binary or discarded values.
const char* typeName(const nlohmann::json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "boolean";
  if (v.is_number()) return "number";
  if (v.is_string()) return "string";
  if (v.is_array()) return "array";
  if (v.is_object()) return "object";
  return "other";
}

// Builds the error without throwing it, so the throw stays visible at the call.
DecodingError mismatch(std::string_view path, const char* wanted, const nlohmann::json& got) {
  return DecodingError(DecodingError::Kind::typeMismatch, std::string(path),
                       std::string("expected ") + wanted + ", found " + typeName(got));
}

// Integral value of a JSON number, or absent when it has a fraction or lies outside int64.
std::optional<std::int64_t> wholeNumber(const nlohmann::json& v) {
  // is_number_integer() is also true for unsigned values, so those are excluded here and
  // range-checked below. Without the exclusion, 2^63 stored as unsigned would be converted
  // straight to a negative number.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  // The range test must come before the cast, because converting an out-of-range double to an
  // integer is undefined behaviour. 30.0 passes and gives 30, 30.5 fails the trunc test, and 1e300
  // is integral but fails the upper bound.
  if (v.is_number_float()) {
    double d = v.get<double>();
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

}  // namespace

// The base class is initialised first, so describe() reads the path and detail before they are
// moved into the members.
DecodingError::DecodingError(Kind kind, std::string codingPath, std::string detail)
    : std::runtime_error(describe(kind, codingPath, detail)),
      kind_(kind),
      codingPath_(std::move(codingPath)),
      detail_(std::move(detail)) {}

// Builds a new error so that the message is made again with the longer path. As nested readers
// unwind, "CVV" becomes "card.CVV" and then "paymentOption.card.CVV"; an error about the nested
// value itself has an empty path and gets just the prefix, with no trailing dot.
DecodingError DecodingError::prefixed(std::string_view prefix) const {
  std::string path(prefix);
  if (!codingPath_.empty()) path += "." + codingPath_;
  return DecodingError(kind_, std::move(path), detail_);
}

const char* toString(DecodingError::Kind kind) {
  switch (kind) {
    case DecodingError::Kind::keyNotFound:
      return "keyNotFound";
    case DecodingError::Kind::valueNotFound:
      return "valueNotFound";
    case DecodingError::Kind::typeMismatch:
      return "typeMismatch";
    case DecodingError::Kind::dataCorrupted:
      return "dataCorrupted";
  }
  // Reached only when the argument holds a value outside the enumerators. The switch has no
  // default, so compilers can warn when a new kind is not handled.
  return "unknown";
}

namespace jsonutil {

void expectObject(const json& value, std::string_view path) {
  if (!value.is_object()) throw mismatch(path, "object", value);
}

void expectArray(const json& value, std::string_view path) {
  if (!value.is_array()) throw mismatch(path, "array", value);
}

std::string asString(const json& value, std::string_view path) {
  if (!value.is_string()) throw mismatch(path, "string", value);
  return value.get<std::string>();
}

std::int64_t asInt64(const json& value, std::string_view path) {
  // Testing the type first keeps the two errors apart: the text "30" is a typeMismatch, while 30.5
  // gets past this line and becomes dataCorrupted because wholeNumber gives nothing.
  if (!value.is_number()) throw mismatch(path, "whole number", value);
  auto n = wholeNumber(value);
  if (!n) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, std::string(path),
                        "number " + value.dump() + " does not fit in a whole number");
  }
  return *n;
}

bool asBool(const json& value, std::string_view path) {
  if (!value.is_boolean()) throw mismatch(path, "boolean", value);
  return value.get<bool>();
}

// The reference points into `object`, which must outlive it and not be changed meanwhile. A
// receiver that is not an object fails with an empty path, since the fault lies in the receiver
// and not under the key; an enclosing nested() call then adds the receiver's own key.
const json& requireValue(const json& object, std::string_view key) {
  expectObject(object);
  auto it = object.find(key);
  if (it == object.end()) {
    throw DecodingError(DecodingError::Kind::keyNotFound, std::string(key), "no value for the key");
  }
  if (it->is_null()) {
    throw DecodingError(DecodingError::Kind::valueNotFound, std::string(key), "null where a value is required");
  }
  return *it;
}

// The key is passed twice, first to find the member and then as the path named in a type error.
std::string requireString(const json& object, std::string_view key) { return asString(requireValue(object, key), key); }

std::int64_t requireInt64(const json& object, std::string_view key) { return asInt64(requireValue(object, key), key); }

bool requireBool(const json& object, std::string_view key) { return asBool(requireValue(object, key), key); }

const json& requireObject(const json& object, std::string_view key) {
  const json& v = requireValue(object, key);
  expectObject(v, key);
  return v;
}

const json& requireArray(const json& object, std::string_view key) {
  const json& v = requireValue(object, key);
  expectArray(v, key);
  return v;
}

// A null member is treated exactly like a missing one, so the typed readers built on this never
// see null. The pointer stays valid only as long as `object` is alive and unmodified.
const json* optionalValue(const json& object, std::string_view key) {
  expectObject(object);
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<std::string> optionalString(const json& object, std::string_view key) {
  const json* v = optionalValue(object, key);
  if (!v) return std::nullopt;
  return asString(*v, key);
}

std::optional<std::int64_t> optionalInt64(const json& object, std::string_view key) {
  const json* v = optionalValue(object, key);
  if (!v) return std::nullopt;
  return asInt64(*v, key);
}

std::optional<bool> optionalBool(const json& object, std::string_view key) {
  const json* v = optionalValue(object, key);
  if (!v) return std::nullopt;
  return asBool(*v, key);
}

const json* optionalObject(const json& object, std::string_view key) {
  const json* v = optionalValue(object, key);
  // The type is tested only when a value is present: absence is no error here, but a wrong type
  // still is.
  if (v) expectObject(*v, key);
  return v;
}

const json* optionalArray(const json& object, std::string_view key) {
  const json* v = optionalValue(object, key);
  if (v) expectArray(*v, key);
  return v;
}

// Unlike optionalValue, a null member comes back as a pointer to a JSON null. The lookups below
// turn it into absent through their own type tests.
const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> stringAt(const json& object, std::string_view key) {
  const json* v = member(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::int64_t> intAt(const json& object, std::string_view key) {
  const json* v = member(object, key);
  if (!v || !v->is_number()) return std::nullopt;
  // A number such as 30.5 or 2^63 gives absent here, where asInt64 would throw dataCorrupted.
  return wholeNumber(*v);
}

std::optional<bool> boolAt(const json& object, std::string_view key) {
  const json* v = member(object, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

const json* objectAt(const json& object, std::string_view key) {
  const json* v = member(object, key);
  return v && v->is_object() ? v : nullptr;
}

const json* arrayAt(const json& object, std::string_view key) {
  const json* v = member(object, key);
  return v && v->is_array() ? v : nullptr;
}

// An empty path gives `object` itself, provided it is an object. If the last key fails, the loop
// has already ended and the null `current` is returned as it is.
const json* objectAtPath(const json& object, std::initializer_list<std::string_view> path) {
  const json* current = object.is_object() ? &object : nullptr;
  for (std::string_view key : path) {
    if (!current) return nullptr;
    current = objectAt(*current, key);
  }
  return current;
}

std::string dumpCompact(const json& value) {
  try {
    // With its default settings dump() throws type_error on invalid UTF-8. Translating it spares
    // callers from handling nlohmann's own exception types.
    return value.dump();
  } catch (const nlohmann::json::type_error& e) {
    throw JsonEncodingError(std::string("JSON value cannot be serialised: ") + e.what());
  }
}

std::optional<json> parseObject(std::string_view text) {
  if (text.empty()) return std::nullopt;
  json parsed = jsonlimits::parseOrDiscard(text);
  if (!parsed.is_object()) return std::nullopt;  // also covers the "discarded" value of a failed parse
  return parsed;
}

}  // namespace jsonutil
}  // namespace pelora
