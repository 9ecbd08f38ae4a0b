/*
 * Pins how strict the JSON readers are: a decimal text must be one complete signed 64-bit number,
 * a member must have the type asked for, and whatever doesn't fit comes back as nullopt or
 * nullptr.
 */
#include "PeloraLinquoSDK/flow/JsonLookup.h"

#include <gtest/gtest.h>

namespace pelora::flow {
namespace {

// The limits of the 64-bit range still parse, and one step past either gives nullopt instead of a
// wrapped value.
TEST(JsonLookup, DecimalCodes) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"12", 12},
      {"-12", -12},
      {"+7", 7},
      {" 12", std::nullopt},
      {"12a", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"1.0", std::nullopt},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseDecimalInt64(c.text), c.value) << c.text;
}

TEST(JsonLookup, TypedMembers) {
  // "u" is one below 2^64, too large for a signed 64-bit result, and 1.5 has a fraction. The float
  // 57.0 further down is whole and reads as 57.
  nlohmann::json j = {{"s", "x"}, {"n", 5}, {"u", 18446744073709551615ull}, {"d", 1.5}, {"b", true}, {"z", nullptr}};
  EXPECT_EQ(textAt(j, "s"), "x");
  EXPECT_EQ(textAt(j, "n"), std::nullopt);
  EXPECT_EQ(wholeNumberAt(j, "n"), 5);
  EXPECT_EQ(wholeNumberAt(j, "u"), std::nullopt);
  EXPECT_EQ(wholeNumberAt(j, "d"), std::nullopt);
  EXPECT_EQ(wholeNumberAt(nlohmann::json{{"f", 57.0}}, "f"), 57);
  EXPECT_EQ(wholeNumberAt(j, "b"), std::nullopt);
  EXPECT_EQ(boolAt(j, "b"), true);
  EXPECT_EQ(boolAt(j, "z"), std::nullopt);
  EXPECT_EQ(member(nlohmann::json::array(), "s"), nullptr);
  nlohmann::json answer = {{"paymentOption", {{"card", {{"threeD", nlohmann::json::object()}}}}}};
  EXPECT_NE(cardThreeD(answer), nullptr);
  answer["paymentOption"]["card"] = "x";
  EXPECT_EQ(cardThreeD(answer), nullptr);
}

}  // namespace
}  // namespace pelora::flow
