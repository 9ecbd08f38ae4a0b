/*
 * Pins down how the JSON helpers treat missing, null and wrongly typed values. The strict readers
 * throw a DecodingError whose kind tells the fault, and nested adds the path to it, while the
 * lenient lookups answer the same faults with an empty optional or a null pointer. The writers
 * either put null or leave the key out, and the text functions cover serialising and parsing. Most
 * checks read from one parsed sample object, with a key for each JSON type that matters.
 */
#include "PeloraLinquoSDK/records/JsonSupport.h"

#include <gtest/gtest.h>

namespace pelora {
namespace {

using nlohmann::json;
using Kind = DecodingError::Kind;

// Turns a thrown DecodingError into its kind so that a table can compare it; nullopt means the
// call returned normally. Other exception types are not caught and fail the test through gtest.
template <class F>
std::optional<Kind> decodingKind(F&& f) {
  try {
    f();
  } catch (const DecodingError& e) {
    return e.kind();
  }
  return std::nullopt;
}

TEST(JsonSupportTest, StrictReadersReportTheKindOfFault) {
  // The key f holds 30.0, which the parser stores as a floating-point number although it is whole.
  // The key big is 1e30, far above the int64 limit of about 9.2e18.
  const json o = json::parse(R"({"s":"x","n":5,"f":30.0,"h":30.5,"b":true,"z":null,"o":{},"a":[],"big":1e30})");
  struct Case {
    const char* what;
    std::function<void()> read;
    std::optional<Kind> expected;
  } cases[] = {
      {"string ok", [&] { EXPECT_EQ(jsonutil::requireString(o, "s"), "x"); }, std::nullopt},
      {"missing", [&] { jsonutil::requireString(o, "nope"); }, Kind::keyNotFound},
      {"null", [&] { jsonutil::requireString(o, "z"); }, Kind::valueNotFound},
      {"number for string", [&] { jsonutil::requireString(o, "n"); }, Kind::typeMismatch},
      {"string for int", [&] { jsonutil::requireInt64(o, "s"); }, Kind::typeMismatch},
      {"integral float is whole", [&] { EXPECT_EQ(jsonutil::requireInt64(o, "f"), 30); }, std::nullopt},
      {"fraction", [&] { jsonutil::requireInt64(o, "h"); }, Kind::dataCorrupted},
      {"out of range", [&] { jsonutil::requireInt64(o, "big"); }, Kind::dataCorrupted},
      {"bool is no number", [&] { jsonutil::requireInt64(o, "b"); }, Kind::typeMismatch},
      {"number is no bool", [&] { jsonutil::requireBool(o, "n"); }, Kind::typeMismatch},
      {"array for object", [&] { jsonutil::requireObject(o, "a"); }, Kind::typeMismatch},
      {"optional missing", [&] { EXPECT_FALSE(jsonutil::optionalString(o, "nope")); }, std::nullopt},
      {"optional null", [&] { EXPECT_FALSE(jsonutil::optionalString(o, "z")); }, std::nullopt},
      {"optional wrong type", [&] { jsonutil::optionalString(o, "n"); }, Kind::typeMismatch},
      {"receiver not an object", [&] { jsonutil::optionalString(json::array(), "s"); }, Kind::typeMismatch},
  };
  // The lambdas hold o by reference and run only here, so a fault shows up as a result of its own
  // row.
  for (const auto& c : cases) EXPECT_EQ(decodingKind(c.read), c.expected) << c.what;
}

TEST(JsonSupportTest, NestedPrefixesThePath) {
  try {
    // The path grows from the inside out: the reader reports k, the inner call makes it inner.k
    // and the outer one outer.inner.k. The kind passes through unchanged.
    jsonutil::nested(
        "outer", [] { return jsonutil::nested("inner", [] { return jsonutil::requireString(json::object(), "k"); }); });
    FAIL();
  } catch (const DecodingError& e) {
    EXPECT_EQ(e.codingPath(), "outer.inner.k");
    EXPECT_EQ(e.kind(), Kind::keyNotFound);
  }
}

TEST(JsonSupportTest, LenientLookupsTreatWrongTypesAsAbsent) {
  const json o = json::parse(R"({"s":"x","n":7,"sn":"7","b":false,"z":null,"o":{"p":{"q":1}},"a":[1]})");
  EXPECT_EQ(jsonutil::stringAt(o, "s"), "x");
  EXPECT_FALSE(jsonutil::stringAt(o, "n"));
  EXPECT_FALSE(jsonutil::stringAt(o, "z"));
  EXPECT_EQ(jsonutil::intAt(o, "n"), 7);
  // The text "7" is not converted to a number.
  EXPECT_FALSE(jsonutil::intAt(o, "sn"));
  EXPECT_FALSE(jsonutil::intAt(o, "b"));
  // Compared with false on purpose: an optional holding false counts as true in a condition, so
  // EXPECT_FALSE would fail here.
  EXPECT_EQ(jsonutil::boolAt(o, "b"), false);
  EXPECT_FALSE(jsonutil::boolAt(o, "n"));
  EXPECT_FALSE(jsonutil::stringAt(json::array(), "s"));
  EXPECT_FALSE(jsonutil::stringAt(o, "S"));  // keys are case-sensitive
  // The path is walked key by key, and each step must give an object. It fails at q because the
  // value is the number 1, and at a because an array has no keys.
  ASSERT_NE(jsonutil::objectAtPath(o, {"o", "p"}), nullptr);
  EXPECT_EQ(jsonutil::objectAtPath(o, {"o", "p", "q"}), nullptr);
  EXPECT_EQ(jsonutil::objectAtPath(o, {"a", "x"}), nullptr);
  EXPECT_NE(jsonutil::arrayAt(o, "a"), nullptr);
  EXPECT_EQ(jsonutil::objectAt(o, "a"), nullptr);
}

TEST(JsonSupportTest, WritersNullOrLeaveOut) {
  json o = json::object();
  jsonutil::putOrNull(o, "a", std::optional<std::string>{});
  jsonutil::putOrNull(o, "b", std::optional<std::string>{"x"});
  jsonutil::putIfPresent(o, "c", std::optional<std::string>{});
  // A present false is a value and must be written; only an empty optional leaves the key out.
  jsonutil::putIfPresent(o, "d", std::optional<bool>{false});
  EXPECT_EQ(o, json::parse(R"({"a":null,"b":"x","d":false})"));
}

TEST(JsonSupportTest, SerialiserRefusesInvalidUtf8AndParserNeverThrows) {
  // The bytes 0xff and 0xfe never occur in valid UTF-8.
  json bad = {{"k", std::string("\xff\xfe")}};
  EXPECT_THROW(jsonutil::dumpCompact(bad), JsonEncodingError);
  EXPECT_EQ(jsonutil::dumpCompact(json{{"k", "v"}}), R"({"k":"v"})");
  EXPECT_TRUE(jsonutil::parseObject(R"({"a":1})"));
  // Covers both malformed text and well-formed JSON whose top level is not an object, such as 3 or
  // null. Both give an empty result.
  for (const char* text : {"", "[]", "3", "\"x\"", "{", "not json", "null"}) {
    EXPECT_FALSE(jsonutil::parseObject(text)) << text;
  }
}

}  // namespace
}  // namespace pelora
