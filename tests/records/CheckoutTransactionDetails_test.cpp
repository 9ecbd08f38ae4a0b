/*
 * Checks how CheckoutTransactionDetails is built from a PLInput plus optional extra JSON
 * parameters, and how it is written to and read from JSON. One shared sample input feeds the
 * builder tests, while the writer and reader tests start from a minimal record with its optional
 * parts absent. The two table-driven tests attach a row label to each expectation, so a failure
 * names the case that broke.
 */
#include "PeloraLinquoSDK/records/CheckoutTransactionDetails.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "PeloraLinquoSDK/records/JsonSupport.h"

namespace pelora {
namespace {

using nlohmann::json;
using std::nullopt;

// Every call allocates a new billing address, so a test that compares billing pointers must hold
// on to one returned input.
PLInput sampleInput() {
  auto billing =
      std::make_shared<PLBillingAddress>("F", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt,
                                         nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt);
  return PLInput("tok", "merchant", "apple.id", "site", "EUR", "9.99",
                 PLPaymentOption(nullopt, nullopt, PLCardDetails(std::string("123")), nullopt, nullopt), "user",
                 nullopt, "req", "", billing, nullptr, nullopt, nullopt, nullopt, 10, 40);
}

// Only a string under pldbg_country becomes the override. A number, null or map yields no value
// instead of an error, and an empty string still counts as present.
TEST(CheckoutTransactionDetailsTest, CountryOverrideFromAdditionalParams) {
  struct Case {
    const char* what;
    std::optional<json> params;
    std::optional<std::string> expected;
  } cases[] = {
      {"absent", nullopt, nullopt},
      {"empty", json::object(), nullopt},
      {"text", json{{"pldbg_country", "DE"}}, "DE"},
      {"empty text", json{{"pldbg_country", ""}}, ""},
      {"number", json{{"pldbg_country", 49}}, nullopt},
      {"null", json{{"pldbg_country", nullptr}}, nullopt},
      {"map", json{{"pldbg_country", {{"a", "b"}}}}, nullopt},
      {"other keys only", json{{"billingAddress.country", "FR"}, {"x", 1}}, nullopt},
  };
  for (const auto& c : cases) {
    auto details = CheckoutTransactionDetails::transactionDetails(sampleInput(), c.params, false);
    // Comparing optionals keeps nullopt distinct from "", which is what separates the "empty" row
    // from the "empty text" row.
    EXPECT_EQ(details.countryOverrde(), c.expected) << c.what;
  }
}

TEST(CheckoutTransactionDetailsTest, BuilderCopiesByName) {
  PLInput input = sampleInput();
  auto details = CheckoutTransactionDetails::transactionDetails(input, json{{"x", 1}}, true);
  EXPECT_EQ(details.merchantSiteId(), "site");
  EXPECT_EQ(details.applePayMerchantId(), "apple.id");
  EXPECT_EQ(details.customData(), "");
  // Pointer equality, not content equality: the details must share the input's billing object.
  EXPECT_EQ(details.billingAddress().get(), input.billingAddress().get());
  ASSERT_TRUE(details.paymentOption());
  EXPECT_EQ(*details.paymentOption(), input.paymentOption());
  json j = details.toJson();
  EXPECT_EQ(j["forceWebChallenge"], true);
  EXPECT_FALSE(j.contains("timeout"));
  EXPECT_FALSE(j.contains("requestTimeout"));
  EXPECT_FALSE(j.contains("clientUniqueId"));
  EXPECT_FALSE(j.contains("shippingAddress"));
  EXPECT_TRUE(j["billingAddress"]["lastName"].is_null());  // nested records keep their nulls
  EXPECT_EQ(j["paymentOption"], json::parse(R"({"card":{"CVV":"123"}})"));
  // Compares the JSON text form on both sides, so a field lost or altered in reading shows up
  // here.
  EXPECT_EQ(CheckoutTransactionDetails::fromJson(j).toJson(), j);
}

TEST(CheckoutTransactionDetailsTest, AllAbsentWritesSixTextsAndFlag) {
  CheckoutTransactionDetails details("t", "m", "a", "s", "USD", "1", nullopt, nullopt, nullopt, nullopt, nullptr,
                                     nullptr, nullopt, nullopt, nullopt, nullopt, nullopt, false);
  // Whole-object equality also rejects extra keys, so an absent optional written as null would
  // fail.
  EXPECT_EQ(details.toJson(), json::parse(R"({"sessionToken":"t","merchantId":"m","applePayMerchantId":"a",
      "merchantSiteId":"s","currency":"USD","amount":"1","forceWebChallenge":false})"));
}

TEST(CheckoutTransactionDetailsTest, ReaderTable) {
  const json base = json::parse(R"({"sessionToken":"t","merchantId":"m","applePayMerchantId":"a",
      "merchantSiteId":"s","currency":"USD","amount":"1","forceWebChallenge":false})");
  struct Case {
    const char* what;
    std::function<void(json&)> edit;
    bool readable;
  } cases[] = {
      {"as is", [](json&) {}, true},
      {"flag missing", [](json& j) { j.erase("forceWebChallenge"); }, false},
      {"flag as number", [](json& j) { j["forceWebChallenge"] = 0; }, false},
      {"amount null", [](json& j) { j["amount"] = nullptr; }, false},
      {"payment option null", [](json& j) { j["paymentOption"] = nullptr; }, true},
      {"override as number", [](json& j) { j["countryOverrde"] = 1; }, false},
      {"timeout ignored", [](json& j) { j["timeout"] = "x"; }, true},
  };
  for (const auto& c : cases) {
    // Starts from a fresh copy so one row's edit cannot leak into the next.
    json j = base;
    c.edit(j);
    bool readable = true;
    try {
      // Only DecodingError counts as unreadable; another exception type escapes the loop and fails
      // the test.
      CheckoutTransactionDetails::fromJson(j);
    } catch (const DecodingError&) {
      readable = false;
    }
    EXPECT_EQ(readable, c.readable) << c.what;
  }
  json spelled = base;
  spelled["countryOverride"] = "DE";
  EXPECT_FALSE(CheckoutTransactionDetails::fromJson(spelled).countryOverrde());
  // The reader follows the countryOverrde spelling: "DE" under countryOverride is ignored, and
  // "FR" is picked up with both keys present.
  spelled["countryOverrde"] = "FR";
  EXPECT_EQ(CheckoutTransactionDetails::fromJson(spelled).countryOverrde(), "FR");
}

}  // namespace
}  // namespace pelora
