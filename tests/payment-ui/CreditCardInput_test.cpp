// The card input's public JSON form and the checkout's other row inputs.
#include "PeloraLinquoSDK/payment-ui/CreditCardInput.h"

#include <gtest/gtest.h>

#include "PeloraLinquoSDK/payment-ui/APMInput.h"
#include "PeloraLinquoSDK/payment-ui/UPOCardInput.h"
#include "PeloraLinquoSDK/records/JsonSupport.h"

namespace pelora {
namespace {

using nlohmann::json;

TEST(CreditCardInputTest, NewInputEncodesFivePlainKeysAndAnEmptyParsedInfo) {
  CreditCardInput input("", "", "", "", false);
  // Unset optionals are left out instead of written as null, so parsedInfo is an empty object and
  // there is no indexPath key.
  EXPECT_EQ(input.toJson(), (json{{"number", ""},
                                  {"expiry", ""},
                                  {"cvv", ""},
                                  {"cardHolderName", ""},
                                  {"shouldSaveCard", false},
                                  {"parsedInfo", json::object()}}));
  EXPECT_FALSE(input.indexPath().has_value());
}

TEST(CreditCardInputTest, RoundTripWithErrorsIconAndIndexPath) {
  CreditCardInput input("4111111111111111", "12/30", "123", "John Smith", true);
  // Errors are written as their numbers, here 0 for numberEmpty and 4 for cvvEmpty. Renumbering
  // InputError would change the public JSON form.
  input.parsedInfo.errors = std::vector<InputError>{InputError::numberEmpty, InputError::cvvEmpty};
  input.parsedInfo.icon = "Checkout/Methods/Visa";
  input.parsedInfo.cvvLength = 3;
  input.setIndexPath(platform::IndexPath{1, 0});
  json j = input.toJson();
  EXPECT_EQ(j["parsedInfo"], (json{{"errors", {0, 4}}, {"icon", "Checkout/Methods/Visa"}, {"cvvLength", 3}}));
  // An index path becomes a plain array, section 1 and row 0 giving [1, 0].
  EXPECT_EQ(j["indexPath"], json::array({1, 0}));
  auto back = CreditCardInput::fromJson(j);
  EXPECT_EQ(back->number, "4111111111111111");
  EXPECT_EQ(back->expiry, "12/30");
  EXPECT_EQ(back->cvv, "123");
  EXPECT_EQ(back->cardHolderName, "John Smith");
  EXPECT_TRUE(back->shouldSaveCard);
  EXPECT_EQ(back->indexPath(), (platform::IndexPath{1, 0}));
  EXPECT_EQ(back->parsedInfo, input.parsedInfo);
  // The error list keeps the validation order; it is not sorted.
  input.parsedInfo.errors = std::vector<InputError>{InputError::expiryEmpty, InputError::numberEmpty};
  // expiryEmpty is 2 and numberEmpty is 0, so a sorted list would give [0, 2].
  EXPECT_EQ(input.toJson()["parsedInfo"]["errors"], json::array({2, 0}));
}

TEST(CreditCardInputTest, DecodingFailures) {
  // A complete input that decodes; the failing cases differ from it in one key, so a throw can be
  // put down to that key.
  json good = CreditCardInput("1", "2", "3", "4", false).toJson();
  // Works on a copy, leaving `good` whole for the next case.
  auto without = [&](const char* key) {
    json j = good;
    j.erase(key);
    return j;
  };
  // Replaces the key's value, or adds the key when it is absent, as with indexPath and "unknown".
  auto with = [&](const char* key, json value) {
    json j = good;
    j[key] = std::move(value);
    return j;
  };
  // Types are not converted: the text "true" is no bool and the number 4111 is no card number. The
  // value 8 is the first one past the error range. An index path may be absent, but when present
  // it needs the right shape.
  struct Case {
    const char* what;
    json j;
  } failing[] = {
      {"no parsedInfo", without("parsedInfo")},
      {"no number", without("number")},
      {"no shouldSaveCard", without("shouldSaveCard")},
      {"shouldSaveCard as text", with("shouldSaveCard", "true")},
      {"number as a number", with("number", 4111)},
      {"error outside 0-7", with("parsedInfo", json{{"errors", {8}}})},
      {"error as text", with("parsedInfo", json{{"errors", {"0"}}})},
      {"index path of one index", with("indexPath", json::array({1}))},
      {"index path as text", with("indexPath", "1,0")},
      {"not an object", json::array()},
  };
  // Failures have to surface as DecodingError, so callers need not catch the JSON library's own
  // exceptions.
  for (const auto& c : failing) EXPECT_THROW(CreditCardInput::fromJson(c.j), DecodingError) << c.what;

  // parsedInfo must be there but may be empty, in which case its three members stay unset.
  auto plain = CreditCardInput::fromJson(with("parsedInfo", json::object()));
  EXPECT_FALSE(plain->parsedInfo.errors.has_value());
  EXPECT_FALSE(plain->parsedInfo.icon.has_value());
  EXPECT_FALSE(plain->parsedInfo.cvvLength.has_value());
  // Unknown keys are ignored, so input written with additional keys still decodes.
  auto extra = CreditCardInput::fromJson(with("unknown", 1));
  EXPECT_EQ(extra->number, "1");
}

TEST(CreditCardInputTest, RowInputsCarryTheirIndexPath) {
  UPOCardInput saved(std::nullopt, std::string("123"));
  // No field list at all, as against the empty list below; the two have to stay distinguishable.
  APMInput noFields(std::nullopt, true);
  APMInput emptyFields(std::vector<APMInput::Field>{}, false);
  // Reached through the shared base, as code handling mixed rows would do. The pointers don't own
  // the inputs, which are locals of this test.
  std::vector<InputIndexable*> inputs{&saved, &noFields, &emptyFields};
  for (auto* input : inputs) {
    EXPECT_FALSE(input->indexPath().has_value());
    input->setIndexPath(platform::IndexPath{2, 3});
    EXPECT_EQ(input->indexPath(), (platform::IndexPath{2, 3}));
  }
  EXPECT_FALSE(noFields.fields().has_value());
  ASSERT_TRUE(emptyFields.fields().has_value());
  EXPECT_TRUE(emptyFields.fields()->empty());
  EXPECT_EQ(saved.cvv(), "123");
  // Errors stay unset until something validates the input, which differs from an empty list.
  EXPECT_FALSE(saved.parsedInfo.errors.has_value());
}

}  // namespace
}  // namespace pelora
