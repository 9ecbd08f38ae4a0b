// Request and answer records of the saved-method and merchant-method operations, and the model converter.
#include <gtest/gtest.h>

#include "PeloraLinquoSDK/gateway/ModelConverter.h"
#include "PeloraLinquoSDK/gateway/PLAPMsInput.h"
#include "PeloraLinquoSDK/gateway/PLAPMsOutput.h"
#include "PeloraLinquoSDK/gateway/PLUPOCreatePaymentInput.h"
#include "PeloraLinquoSDK/gateway/PLUPODeleteInput.h"
#include "PeloraLinquoSDK/gateway/PLUPOsInput.h"
#include "PeloraLinquoSDK/gateway/PLUPOsOutput.h"
#include "PeloraLinquoSDK/records/PLInput.h"

namespace pelora {
namespace {

using nlohmann::json;
using std::nullopt;

// Tells whether a record can be read. Only DecodingError counts as unreadable; another exception
// passes through and fails the test, so the tables below also fix the type of the exception.
bool reads(const std::function<void()>& read) {
  try {
    read();
    return true;
  } catch (const DecodingError&) {
    return false;
  }
}

TEST(GatewayRecordsTest, WrittenRecords) {
  // The absent fourth value, userTokenId, leaves its key out altogether instead of writing null;
  // the next check gives it a value and the key appears.
  EXPECT_EQ(toDictionary(PLUPODeleteInput{"s", "site", "m", nullopt, "42"}),
            json::parse(R"({"sessionToken":"s","merchantSiteId":"site","merchantId":"m","userPaymentOptionId":"42"})"));
  EXPECT_EQ(toDictionary(PLUPODeleteInput{"s", "site", "m", "u", "42"})->at("userTokenId"), "u");

  // All optional values are absent and the billing address pointer is null, so the written object
  // holds just the four required entries.
  PLUPOCreatePaymentInput pay{
      "s", "site", "m", nullopt, nullopt, nullopt, nullopt, nullopt, "IOS_MOBILE_SDK_CHECKOUT", nullptr};
  EXPECT_EQ(toDictionary(pay), json::parse(R"({"sessionToken":"s","merchantSiteId":"site","merchantId":"m",
                                               "sourceApplication":"IOS_MOBILE_SDK_CHECKOUT"})"));
  pay.billingAddress =
      std::make_shared<PLBillingAddress>(nullopt, nullopt, nullopt, nullopt, nullopt, "Paris", nullopt, nullopt,
                                         nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt);
  pay.paymentOption = PLPaymentOption(nullopt, "7", nullopt, nullopt, nullopt);
  json written = *toDictionary(pay);
  // Unlike the record around it, an address writes a key for each of its 16 values, with null for
  // those not set. Checking the size first also proves that zip is really there, since operator[]
  // would add a missing key as null.
  EXPECT_EQ(written["billingAddress"].size(), 16u);
  EXPECT_EQ(written["billingAddress"]["city"], "Paris");
  EXPECT_TRUE(written["billingAddress"]["zip"].is_null());
  // The payment option follows the other rule again: its four absent values leave no keys behind.
  EXPECT_EQ(written["paymentOption"], json::parse(R"({"userPaymentOptionId":"7"})"));
  EXPECT_FALSE(written.contains("amount"));

  EXPECT_EQ(toDictionary(PLUPOsInput{"s", "site", "m", "en", "US"})->size(), 5u);
  // An empty string is a value, not an absent one, so userTokenId is written as "".
  EXPECT_EQ(toDictionary(PLAPMsInput{"s", "site", "m", "", "en", "US"}),
            json::parse(R"({"sessionToken":"s","merchantSiteId":"site","merchantId":"m","userTokenId":"",
                            "languageCode":"en","countryCode":"US"})"));
}

TEST(GatewayRecordsTest, InputConvertsWithNullAddresses) {
  // Here null address pointers are written as explicit nulls, while the create-payment record
  // above drops the key for the same input.
  PLInput input("t", "m", "a", "s", "EUR", "1", PLPaymentOption(nullopt, "1", nullopt, nullopt, nullopt), nullopt,
                nullopt, nullopt, nullopt, nullptr, nullptr, nullopt, nullopt, nullopt, 5, 30);
  auto dict = toDictionary(input);
  ASSERT_TRUE(dict);
  // Must come before the null check: operator[] on a mutable json inserts null for a missing key,
  // so is_null() alone would also pass when the key was never written.
  ASSERT_TRUE(dict->contains("billingAddress"));
  EXPECT_TRUE((*dict)["billingAddress"].is_null());
  EXPECT_TRUE((*dict)["shippingAddress"].is_null());
}

TEST(GatewayRecordsTest, ConverterGivesAbsentForNonObjects) {
  // The converter is a template that needs no more than a toJson() method, so small local types
  // can stand in for records. This one yields a number, which is valid JSON but no dictionary.
  struct Scalar {
    json toJson() const { return 3; }
  };
  struct Throws {
    json toJson() const { throw std::runtime_error("no"); }
  };
  // A failing toJson() gives the same absent result as a non-object; the exception does not reach
  // the caller.
  EXPECT_FALSE(toDictionary(Scalar{}));
  EXPECT_FALSE(toDictionary(Throws{}));
}

TEST(GatewayRecordsTest, SavedMethodsAnswer) {
  // The three entries cover upoData as an object, as null and missing; the last two read alike as
  // absent. The unknown key "extra" is ignored.
  const char* good = R"({"paymentMethods":[
      {"userPaymentOptionId":12,"paymentMethodName":"cc_card","upoStatus":"enabled","upoName":"Visa",
       "upoData":{"ccCardNumber":"4****1111","brand":"visa","extra":1}},
      {"userPaymentOptionId":13,"paymentMethodName":"apmgw_x","upoStatus":"disabled","upoName":"X","upoData":null},
      {"userPaymentOptionId":14,"paymentMethodName":"apmgw_y","upoStatus":"enabled","upoName":"Y"}],"status":"SUCCESS"})";
  auto out = PLUPOsOutput::fromJson(json::parse(good));
  ASSERT_EQ(out.paymentMethods.size(), 3u);
  EXPECT_EQ(out.paymentMethods[0].userPaymentOptionId, 12);
  ASSERT_TRUE(out.paymentMethods[0].upoData);
  EXPECT_EQ(out.paymentMethods[0].upoData->brand, "visa");
  EXPECT_FALSE(out.paymentMethods[0].upoData->email);
  EXPECT_FALSE(out.paymentMethods[1].upoData);
  EXPECT_FALSE(out.paymentMethods[2].upoData);

  const json method =
      json::parse(R"({"userPaymentOptionId":1,"paymentMethodName":"cc_card","upoStatus":"enabled","upoName":"V"})");
  // Each row edits a copy of one valid entry, so a row that fails to read does so because of that
  // single change.
  struct Case {
    const char* what;
    std::function<void(json&)> edit;
    bool readable;
  } cases[] = {
      {"as is", [](json&) {}, true},
      {"id as digits", [](json& m) { m["userPaymentOptionId"] = "1"; }, false},
      {"name missing", [](json& m) { m.erase("upoName"); }, false},
      {"status null", [](json& m) { m["upoStatus"] = nullptr; }, false},
      {"upoData text", [](json& m) { m["upoData"] = "x"; }, false},
      {"upoData brand number",
       [](json& m) {
         m["upoData"] = {{"brand", 1}};
       },
       false},
  };
  for (const auto& c : cases) {
    json m = method;
    c.edit(m);
    // The untouched entry goes first: one unreadable entry makes the whole answer unreadable, it
    // is not skipped to save the others.
    json answer = {{"paymentMethods", json::array({method, m})}};
    EXPECT_EQ(reads([&] { PLUPOsOutput::fromJson(answer); }), c.readable) << c.what;
  }
  // An empty list is a valid answer, but a missing one is not, even with status SUCCESS.
  EXPECT_TRUE(PLUPOsOutput::fromJson(json::parse(R"({"paymentMethods":[]})")).paymentMethods.empty());
  EXPECT_FALSE(reads([] { PLUPOsOutput::fromJson(json::parse(R"({"status":"SUCCESS"})")); }));
}

TEST(GatewayRecordsTest, MerchantMethodsAnswer) {
  // The two captions differ in shape: a field's caption is a list of language and message pairs,
  // that of a list value is a plain string. The table below swaps in wrong shapes for both.
  const json apm =
      json::parse(R"({"paymentMethod":"apmgw_x","paymentMethodDisplayName":[{"language":"en","message":"X"}],
      "logoURL":"https://cdn.test/x.png",
      "fields":[{"name":"iban","type":"text","caption":[{"language":"en","message":"IBAN"}],
                 "listValues":[{"code":"a","caption":"A"}]}]})");
  auto out = PLAPMsOutput::fromJson({{"paymentMethods", {apm}}});
  ASSERT_EQ(out.paymentMethods.size(), 1u);
  EXPECT_EQ(out.paymentMethods[0].logoURL, "https://cdn.test/x.png");
  ASSERT_EQ(out.paymentMethods[0].fields.size(), 1u);
  EXPECT_EQ(out.paymentMethods[0].fields[0].listValues->at(0).caption, "A");

  // logoURL may be missing or null but not of another type, and listValues may be missing. The
  // list of fields may be empty but has to be there, and so does the display name, with a language
  // in each of its entries.
  struct Case {
    const char* what;
    std::function<void(json&)> edit;
    bool readable;
  } cases[] = {
      {"logo missing", [](json& m) { m.erase("logoURL"); }, true},
      {"logo null", [](json& m) { m["logoURL"] = nullptr; }, true},
      {"logo number", [](json& m) { m["logoURL"] = 1; }, false},
      {"fields empty", [](json& m) { m["fields"] = json::array(); }, true},
      {"fields missing", [](json& m) { m.erase("fields"); }, false},
      {"listValues missing", [](json& m) { m["fields"][0].erase("listValues"); }, true},
      {"field caption string", [](json& m) { m["fields"][0]["caption"] = "IBAN"; }, false},
      {"list caption array", [](json& m) { m["fields"][0]["listValues"][0]["caption"] = json::array(); }, false},
      {"caption without language", [](json& m) { m["paymentMethodDisplayName"][0].erase("language"); }, false},
      {"display name missing", [](json& m) { m.erase("paymentMethodDisplayName"); }, false},
  };
  for (const auto& c : cases) {
    // A fresh copy per row keeps one edit from carrying over into the next.
    json m = apm;
    c.edit(m);
    json answer = {{"paymentMethods", json::array({apm, m})}};
    EXPECT_EQ(reads([&] { PLAPMsOutput::fromJson(answer); }), c.readable) << c.what;
  }
  EXPECT_TRUE(PLAPMsOutput::fromJson(json::parse(R"({"paymentMethods":[]})")).paymentMethods.empty());
}

}  // namespace
}  // namespace pelora
