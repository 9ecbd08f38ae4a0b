// JSON forms of the payment option, card, address, detail and input records: exact nulls, omitted keys and the
// strict reader's failures. JSON is compared parsed, never as text.
#include <gtest/gtest.h>

#include "PeloraLinquoSDK/records/JsonSupport.h"
#include "PeloraLinquoSDK/records/PLFailure.h"
#include "PeloraLinquoSDK/records/PLInput.h"

namespace pelora {
namespace {

using nlohmann::json;
using Kind = DecodingError::Kind;
using std::nullopt;

// Returns the kind of the DecodingError thrown by read, or nullopt when it succeeds. A PLFailure
// is not caught here, so a reader that wrongly applied a constructor's check would fail the test
// instead of passing as a decoding fault.
std::optional<Kind> readFailure(const std::function<void()>& read) {
  try {
    read();
  } catch (const DecodingError& e) {
    return e.kind();
  }
  return nullopt;
}

// A billing address with its sixteen fields absent. It is still an object, which is different from
// passing no address at all.
std::shared_ptr<const PLBillingAddress> emptyBilling() {
  return std::make_shared<PLBillingAddress>(nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt,
                                            nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt);
}

// A payment option that is valid through its card alone. The card has no external token, so that
// key must be missing from the JSON.
PLPaymentOption cardOption() {
  return PLPaymentOption(nullopt, nullopt, PLCardDetails("4111111111111111", "Jo", "123", "12", "30", nullopt), nullopt,
                         nullopt);
}

// An input with only its required values set. Billing can be passed in because the tests need both
// a null pointer and an address whose fields are absent. The closing 5 and 30 are timeout and
// requestTimeout.
PLInput minimalInput(std::shared_ptr<const PLBillingAddress> billing = nullptr) {
  return PLInput("tok", "m1", "apple.m", "site1", "EUR", "10.50", cardOption(), nullopt, nullopt, nullopt, nullopt,
                 std::move(billing), nullptr, nullopt, nullopt, nullopt, 5, 30);
}

// The exact JSON expected for minimalInput() and the valid starting point for the reader tests. It
// shows two rules side by side: absent members of the input are written as null, while absent
// members of the payment option and card are left out. A change to minimalInput() must be repeated
// here.
json minimalInputJson() {
  return json::parse(R"({
    "sessionToken":"tok","merchantId":"m1","applePayMerchantId":"apple.m","merchantSiteId":"site1",
    "currency":"EUR","amount":"10.50",
    "paymentOption":{"card":{"cardNumber":"4111111111111111","cardHolderName":"Jo","CVV":"123",
                             "expirationMonth":"12","expirationYear":"30"}},
    "userTokenId":null,"clientUniqueId":null,"clientRequestId":null,"customData":null,
    "billingAddress":null,"shippingAddress":null,"userDetails":null,"merchantDetails":null,
    "dynamicDescriptor":null,"timeout":5,"requestTimeout":30})");
}

// ---- Payment option and card ---------------------------------------------------------------------------------

TEST(PaymentOptionTest, NothingToPayWithThrowsInvalidInputWithEmptyList) {
  // A method name does not count as something to pay with, and neither does savePm being true.
  // Both rounds must therefore throw, with and without the name.
  for (auto method : {std::optional<std::string>{}, std::optional<std::string>{"cc_card"}}) {
    try {
      PLPaymentOption(method, nullopt, nullopt, true, nullopt);
      ADD_FAILURE() << "no throw";
    } catch (const PLFailure& f) {
      EXPECT_EQ(f.kind(), PLFailure::Kind::invalidInput);
      // The empty list means that no single card field is at fault; the kind and code alone carry
      // the error.
      EXPECT_TRUE(f.inputErrors().empty());
      EXPECT_EQ(f.code(), 10001);
    }
  }
}

TEST(PaymentOptionTest, WriterLeavesAbsentKeysOut) {
  using APM = PLPaymentOption::AlternativePaymentMethod;
  struct Case {
    const char* what;
    // A function rather than a finished option, so each option is built in the loop below and not
    // while the table is set up.
    std::function<PLPaymentOption()> make;
    const char* expected;
  } cases[] = {
      {"empty identifier alone", [] { return PLPaymentOption(nullopt, "", nullopt, nullopt, nullopt); }, "{}"},
      {"identifier keeps blanks", [] { return PLPaymentOption(nullopt, " 12", nullopt, nullopt, nullopt); },
       R"({"userPaymentOptionId":" 12"})"},
      {"card and savePm false",
       [] { return PLPaymentOption(nullopt, nullopt, PLCardDetails(std::string("1")), false, nullopt); },
       R"({"card":{"CVV":"1"},"savePm":false})"},
      {"empty method stays", [] { return PLPaymentOption("", "7", nullopt, nullopt, nullopt); },
       R"({"paymentMethod":"","userPaymentOptionId":"7"})"},
      {"apm without code or fields",
       [] { return PLPaymentOption(nullopt, nullopt, nullopt, nullopt, APM(nullopt, nullopt)); },
       R"({"alternativePaymentMethod":{"paymentMethod":""}})"},
      {"apm flat, own code wins",
       [] {
         // The fields are written flat beside the code, so a field named paymentMethod collides
         // with it. The code wins: f is replaced by apmgw_x, while iban is copied as it is.
         return PLPaymentOption(
             nullopt, nullopt, nullopt, nullopt,
             APM("apmgw_x", std::map<std::string, std::string>{{"paymentMethod", "f"}, {"iban", "DE1"}}));
       },
       R"({"alternativePaymentMethod":{"paymentMethod":"apmgw_x","iban":"DE1"}})"},
      {"apm flat, absent code replaces field with empty",
       [] {
         // The collision has the same winner when there is no code: the key is then written as
         // empty text and the value f is lost.
         return PLPaymentOption(nullopt, nullopt, nullopt, nullopt,
                                APM(nullopt, std::map<std::string, std::string>{{"paymentMethod", "f"}}));
       },
       R"({"alternativePaymentMethod":{"paymentMethod":""}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.make().toJson(), json::parse(c.expected)) << c.what;
}

TEST(CardDetailsTest, EmptyTextsBecomeAbsentOnlyInTheInitialisers) {
  // The card number is kept, while the empty holder name and CVV are turned into absent values and
  // so vanish from the JSON.
  PLCardDetails card("4111", "", "", nullopt, nullopt, nullopt);
  EXPECT_EQ(card.toJson(), json::parse(R"({"cardNumber":"4111"})"));
  EXPECT_EQ(PLCardDetails(std::string("")).toJson(), json::object());
  PLCardDetails withToken(nullopt, nullopt, nullopt, nullopt, nullopt,
                          PLCardDetails::ExternalToken("wallet", "mobile-token"));
  EXPECT_EQ(withToken.toJson(),
            json::parse(R"({"externalToken":{"externalTokenProvider":"wallet","mobileToken":"mobile-token"}})"));

  // The reader stores what it finds: an empty card number stays empty text instead of becoming
  // absent. Keys are case-sensitive, so the lower-case cvv is ignored and the null under CVV
  // leaves the value absent.
  auto read = PLCardDetails::fromJson(json::parse(R"({"cardNumber":"","CVV":null,"cvv":"999"})"));
  EXPECT_EQ(read.cardNumber(), "");
  EXPECT_FALSE(read.CVV());
}

// Covers which inputs the payment option reader accepts. The keys of the option itself may be
// missing or null and unknown ones are ignored, but an external token needs both of its texts once
// it is there. Extra payment method fields are read from an object under fields, not from the flat
// form that the writer produces.
TEST(PaymentOptionTest, ReaderTable) {
  struct Case {
    const char* text;
    std::optional<Kind> failure;
  } cases[] = {
      {R"({})", nullopt},
      {R"({"card":{"externalToken":{"externalTokenProvider":"w","mobileToken":"t"}}})", nullopt},
      {R"({"card":{"externalToken":{"externalTokenProvider":"w"}}})", Kind::keyNotFound},
      {R"({"card":{"externalToken":{"externalTokenProvider":"w","mobileToken":5}}})", Kind::typeMismatch},
      {R"({"card":{"CVV":123}})", Kind::typeMismatch},
      {R"({"savePm":"true"})", Kind::typeMismatch},
      {R"({"savePm":null,"unknown":1})", nullopt},
      {R"({"alternativePaymentMethod":{"paymentMethod":"x","fields":{"a":"b"}}})", nullopt},
      {R"({"alternativePaymentMethod":{"paymentMethod":"x","fields":"flat"}})", Kind::typeMismatch},
      {R"({"alternativePaymentMethod":{"fields":{"a":1}}})", Kind::typeMismatch},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readFailure([&] { PLPaymentOption::fromJson(json::parse(c.text)); }), c.failure) << c.text;
  }
  // A flat object read back keeps its code and has no fields.
  auto option = PLPaymentOption::fromJson(json::parse(R"({"alternativePaymentMethod":{"paymentMethod":""}})"));
  // Asserted because the next two lines dereference the optional.
  ASSERT_TRUE(option.alternativePaymentMethod());
  EXPECT_EQ(option.alternativePaymentMethod()->paymentMethod, "");
  EXPECT_FALSE(option.alternativePaymentMethod()->fields);
  // The reader does not apply the nothing-to-pay-with check.
  EXPECT_FALSE(PLPaymentOption::fromJson(json::object()).card());
}

// ---- Address and detail records ------------------------------------------------------------------------------

TEST(AddressRecordsTest, WriterWritesEveryKeyWithNulls) {
  // Unlike the payment option and card, these records write each key even when its value is
  // absent, so the number of keys is fixed: 16 for billing.
  json billing = emptyBilling()->toJson();
  EXPECT_EQ(billing.size(), 16u);
  for (const auto& [k, v] : billing.items()) EXPECT_TRUE(v.is_null()) << k;

  PLShippingAddress shipping(nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt,
                             nullopt, nullopt, nullopt, nullopt);
  EXPECT_EQ(shipping.toJson().size(), 14u);
  // The shipping address has two keys fewer than billing, and homePhone is one that it lacks.
  EXPECT_FALSE(shipping.toJson().contains("homePhone"));

  // Only the third of fifteen arguments is set, so a field stored one place too early or too late
  // would be noticed.
  PLMerchantDetails merchant(nullopt, nullopt, "three", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt,
                             nullopt, nullopt, nullopt, nullopt, nullopt);
  json m = merchant.toJson();
  EXPECT_EQ(m.size(), 15u);
  EXPECT_EQ(m["customField3"], "three");
  EXPECT_TRUE(m["customField15"].is_null());
  // The index counts from 1, matching the key names. An index past the last field, such as 16,
  // gives an absent value instead of failing.
  EXPECT_EQ(merchant.customField(3), "three");
  EXPECT_FALSE(merchant.customField(16));

  // An empty text is kept here and not turned into null, unlike in the card initialisers.
  EXPECT_EQ(PLDynamicDescriptor("", nullopt).toJson(), json::parse(R"({"merchantName":"","merchantPhone":null})"));

  // Ten different letters, so that two swapped members show up. The order of keys in the expected
  // JSON has no effect on the comparison.
  PLUserDetails user("A", "B", "C", "D", "E", "F", "G", "H", "I", "J");
  EXPECT_EQ(user.toJson(), json::parse(R"({"firstName":"A","lastName":"B","address":"C","zip":"D","state":"E",
                                           "email":"F","phone":"G","city":"H","country":"I","county":"J"})"));
  EXPECT_EQ(PLUserDetails::fromJson(user.toJson()), user);
}

TEST(AddressRecordsTest, ReaderTable) {
  // A zip given as a number is refused rather than converted to text.
  EXPECT_EQ(readFailure([] { PLUserDetails::fromJson(json::parse(R"({"zip":12345})")); }), Kind::typeMismatch);
  auto onlyEmail = PLUserDetails::fromJson(json::parse(R"({"email":"a@b.c"})"));
  EXPECT_EQ(onlyEmail.email(), "a@b.c");
  EXPECT_FALSE(onlyEmail.firstName());
  // The key homePhone is unknown to this record and is skipped, and a null zip reads as absent.
  auto shipping = PLShippingAddress::fromJson(json::parse(R"({"city":"X","homePhone":"1","zip":null})"));
  EXPECT_EQ(shipping->city(), "X");
  EXPECT_FALSE(shipping->zip());
  // Compared as JSON because both sides are shared pointers, whose own comparison would test
  // identity. An empty object reads as a record with its fields absent.
  EXPECT_EQ(PLBillingAddress::fromJson(json::object())->toJson(), emptyBilling()->toJson());
  // Optional keys do not make the container optional: the value itself must be an object, so an
  // array is a mismatch and not an empty record.
  EXPECT_EQ(readFailure([] { PLDynamicDescriptor::fromJson(json::array()); }), Kind::typeMismatch);
}

// ---- Payment input -------------------------------------------------------------------------------------------

TEST(PLInputTest, AllAbsentWritesEighteenKeysWithNineNulls) {
  json written = minimalInput().toJson();
  EXPECT_EQ(written, minimalInputJson());
  // Nine of the keys hold values, among them the payment option and both timeouts, and the other
  // nine are null.
  EXPECT_EQ(written.size(), 18u);
  // The amount stays text so that 10.50 keeps its last zero; as a JSON number it would read back
  // as 10.5.
  EXPECT_TRUE(written["amount"].is_string());
  EXPECT_TRUE(written["requestTimeout"].is_number_integer());
}

TEST(PLInputTest, NestedRecordsKeepTheirOwnNullRule) {
  // Each level follows its own rule inside one document. A billing address that is present but
  // empty is an object with 16 nulls, a shipping address that was not given is a single null, and
  // the card leaves its missing token out.
  json written = minimalInput(emptyBilling()).toJson();
  ASSERT_TRUE(written["billingAddress"].is_object());
  EXPECT_EQ(written["billingAddress"].size(), 16u);
  EXPECT_TRUE(written["billingAddress"]["city"].is_null());
  EXPECT_TRUE(written["shippingAddress"].is_null());
  EXPECT_FALSE(written["paymentOption"]["card"].contains("externalToken"));
}

TEST(PLInputTest, CopiesShareTheAddressObject) {
  PLInput a = minimalInput(emptyBilling());
  PLInput b = a;
  // Compares raw addresses to show that copying the input copies the pointer and not the address
  // record. Both inputs then see the same object, which is held as const.
  EXPECT_EQ(a.billingAddress().get(), b.billingAddress().get());
  EXPECT_EQ(a.toJson(), b.toJson());
}

// Each row changes one thing in a valid document, so the reported kind can only come from that
// change. A required key gives keyNotFound when missing and valueNotFound when null, whereas an
// optional one such as customData may be missing. A fraction in a whole-number field is
// dataCorrupted, and text there is typeMismatch.
TEST(PLInputTest, ReaderTable) {
  struct Case {
    const char* what;
    std::function<void(json&)> edit;
    std::optional<Kind> failure;
  } cases[] = {
      {"as written", [](json&) {}, nullopt},
      {"amount as number", [](json& j) { j["amount"] = 10.5; }, Kind::typeMismatch},
      {"requestTimeout missing", [](json& j) { j.erase("requestTimeout"); }, Kind::keyNotFound},
      {"requestTimeout fraction", [](json& j) { j["requestTimeout"] = 30.5; }, Kind::dataCorrupted},
      {"requestTimeout text", [](json& j) { j["requestTimeout"] = "30"; }, Kind::typeMismatch},
      {"timeout null", [](json& j) { j["timeout"] = nullptr; }, Kind::valueNotFound},
      {"session token missing", [](json& j) { j.erase("sessionToken"); }, Kind::keyNotFound},
      {"payment option null", [](json& j) { j["paymentOption"] = nullptr; }, Kind::valueNotFound},
      {"payment option array", [](json& j) { j["paymentOption"] = json::array(); }, Kind::typeMismatch},
      {"customData missing", [](json& j) { j.erase("customData"); }, nullopt},
      {"customData number", [](json& j) { j["customData"] = 1; }, Kind::typeMismatch},
      {"unknown key",
       [](json& j) {
         // A braced list of plain values becomes a JSON array, here [1,2].
         j["extra"] = {1, 2};
       },
       nullopt},
      {"zip number inside billing",
       [](json& j) {
         // A braced list of pairs that start with text becomes an object, here {"zip":12345}. The
         // fault lies one level down and must still come out of the outer reader.
         j["billingAddress"] = {{"zip", 12345}};
       },
       Kind::typeMismatch},
      {"billing as text", [](json& j) { j["billingAddress"] = "x"; }, Kind::typeMismatch},
  };
  for (const auto& c : cases) {
    // Built anew for each row, because edit changes it in place and the changes would otherwise
    // add up.
    json j = minimalInputJson();
    c.edit(j);
    EXPECT_EQ(readFailure([&] { PLInput::fromJson(j); }), c.failure) << c.what;
  }
}

TEST(PLInputTest, ReadsBackWhatItWrites) {
  // Mixes set, absent and empty values, so the round trip has to keep all three apart.
  auto billing = std::make_shared<PLBillingAddress>("F", nullopt, "DE", nullopt, nullopt, "Berlin", nullopt, nullopt,
                                                    nullopt, "10115", nullopt, "", nullopt, nullopt, nullopt, "9");
  PLInput input("tok", "m", "a", "s", "USD", "1", cardOption(), "u", "cu", "cr", "", billing, nullptr,
                PLUserDetails(nullopt, "L", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt),
                nullopt, PLDynamicDescriptor("shop", "123"), 10, 40);
  PLInput back = PLInput::fromJson(input.toJson());
  // Both sides are compared as JSON because reading creates a new address object, so the pointers
  // inside the two inputs differ.
  EXPECT_EQ(back.toJson(), input.toJson());
  // The writer puts empty text and absent values down differently, as "" and null, so the empty
  // customData comes back as empty text.
  EXPECT_EQ(back.customData(), "");
  EXPECT_EQ(back.merchantSiteId(), "s");
  EXPECT_EQ(back.applePayMerchantId(), "a");
  EXPECT_EQ(back.requestTimeout(), 40);
  // The last of the billing arguments, checked by name to show that the far end of the list was
  // not shifted.
  EXPECT_EQ(back.billingAddress()->workPhone(), "9");
}

TEST(PLInputTest, DecodingErrorCarriesNestedPath) {
  json j = minimalInputJson();
  // A number where text is required, three levels deep. Each level adds its key in front while the
  // error travels up, which gives paymentOption.card.CVV.
  j["paymentOption"]["card"]["CVV"] = 123;
  try {
    PLInput::fromJson(j);
    FAIL();
  } catch (const DecodingError& e) {
    EXPECT_EQ(e.codingPath(), "paymentOption.card.CVV");
    // The value itself must never appear in the message (it could be card data).
    EXPECT_EQ(std::string(e.what()).find("123"), std::string::npos);
  }
}

}  // namespace
}  // namespace pelora
