// Validation order and rules of the card-form model, parsing while typing, the mapping to a payment input, the
// tokenization error text, and what a refused start gives.
#include "PeloraLinquoSDK/payment-ui/CreditCardFieldViewModel.h"

#include <gtest/gtest.h>

#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutTransactionDetailsToPLInput.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardUtils.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/ViewController.h"
#include "platform/testing/PlatformTesting.h"
#include "PeloraLinquoSDK/testing/KitTesting.h"

namespace pelora {
namespace {

using E = InputError;
using Errors = std::vector<InputError>;

class CreditCardFieldViewModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The calendar stands still at June 2025, so "05/25" is one month past and "12/30" lies ahead
    // whenever the tests run.
    setCalendarClockForTesting([] { return std::optional<CalendarMonth>(CalendarMonth{2025, 6}); });
    // The refused-start test needs a kit that is not set up, so nothing an earlier test configured
    // may remain.
    resetPeloraLinquoForTesting();
    // Drops callbacks still queued by an earlier test; they could otherwise run when this one
    // drains the queue.
    platform::resetMainQueueForTesting();
  }
  void TearDown() override {
    // The fixed clock is global, so it is removed here lest tests in other suites see June 2025.
    setCalendarClockForTesting(nullptr);
    platform::resetMainQueueForTesting();
  }
  CreditCardFieldViewModel model{SourceApplication::fields};
};

// The details a host hands over, with a different value in each text field so that a mix-up
// between two of them shows. The host's own payment option names "upo-9", which lets the mapper
// test tell it from the option passed separately.
CheckoutTransactionDetails details() {
  PLPaymentOption hostOption(std::nullopt, std::string("upo-9"), std::nullopt, std::nullopt, std::nullopt);
  return CheckoutTransactionDetails("session", "merchant", "apple.merchant", "site", "EUR", "12.50",
                                    std::string("user"), std::string("unique"), std::string("request"),
                                    std::string("custom"), nullptr, nullptr, std::nullopt, std::nullopt, std::nullopt,
                                    hostOption, std::string("DE"), true);
}

// Errors come in a fixed order: expiry, number, holder name, CVV. The rows that break several
// fields at once pin that order; the others change one thing from a valid card to isolate a rule.
TEST_F(CreditCardFieldViewModelTest, ValidationOrderAndRules) {
  struct Case {
    const char* what;
    // The values stand in the order number, expiry, CVV, holder name, and whether to save the
    // card.
    CreditCardInput input;
    // When true, empty fields give no error, which suits a form that is only partly filled in.
    bool ignoreEmpty;
    // The CVV limit depends on the number. Amex takes 3 or 4 digits, Visa only 3. The number
    // ending in 2 has a Luhn sum of 31 instead of 30, so it is refused, and its CVV is then held
    // to 3 digits: "1234" adds cvvInvalid after creditCardInvalid, while "123" adds nothing.
    Errors expected;
  } cases[] = {
      {"all empty", {"", "", "", "", false}, false, {E::expiryEmpty, E::numberEmpty, E::holderNameEmpty, E::cvvEmpty}},
      {"all empty, ignoring empties", {"", "", "", "", false}, true, {}},
      {"valid visa", {"4111111111111111", "12/30", "123", "John Smith", false}, false, {}},
      {"visa with 4-digit CVV", {"4111111111111111", "12/30", "1234", "John", false}, false, {E::cvvInvalid}},
      {"amex with 4-digit CVV", {"378282246310005", "12/30", "1234", "John", false}, false, {}},
      {"amex with 3-digit CVV", {"378282246310005", "12/30", "123", "John", false}, false, {}},
      {"amex with 5-digit CVV", {"378282246310005", "12/30", "12345", "John", false}, false, {E::cvvInvalid}},
      {"2-digit CVV", {"4111111111111111", "12/30", "12", "John", false}, false, {E::cvvInvalid}},
      {"Arabic-Indic CVV", {"4111111111111111", "12/30", "١٢٣", "John", false}, false, {E::cvvInvalid}},
      {"unknown number, 3-digit CVV",
       {"4111111111111112", "12/30", "123", "John", false},
       false,
       {E::creditCardInvalid}},
      {"unknown number, 4-digit CVV",
       {"4111111111111112", "12/30", "1234", "John", false},
       false,
       {E::creditCardInvalid, E::cvvInvalid}},
      {"holder starts with a digit",
       {"4111111111111111", "12/30", "123", "1 John", false},
       false,
       {E::holderNameInvalid}},
      {"holder starts with a Roman numeral",
       {"4111111111111111", "12/30", "123", "Ⅻ John", false},
       false,
       {E::holderNameInvalid}},
      {"digit later in the name", {"4111111111111111", "12/30", "123", "John 3rd", false}, false, {}},
      {"expiry in the past", {"4111111111111111", "05/25", "123", "John", false}, false, {E::expiryInvalid}},
      {"one-digit month", {"4111111111111111", "1/30", "123", "John", false}, false, {E::expiryInvalid}},
      {"three-digit month", {"4111111111111111", "112/30", "123", "John", false}, false, {E::expiryInvalid}},
      {"junk before the expiry", {"4111111111111111", "ab 12/30", "123", "John", false}, false, {E::expiryInvalid}},
      {"everything wrong",
       {"4111111111111112", "13/30", "1", "9", false},
       false,
       {E::expiryInvalid, E::creditCardInvalid, E::holderNameInvalid, E::cvvInvalid}},
  };
  // The reference is not const because validate writes its findings into the input's parsedInfo.
  for (auto& c : cases) {
    // The return value must agree with the list: true exactly when no error was found.
    EXPECT_EQ(model.validate(c.input, c.ignoreEmpty), c.expected.empty()) << c.what;
    // The error list is optional, and an unset one does not equal an empty one. A valid card
    // therefore has to end with a list that is present and empty.
    EXPECT_EQ(c.input.parsedInfo.errors, c.expected) << c.what;
  }
}

TEST_F(CreditCardFieldViewModelTest, ParsedInfoCarriesTheBrand) {
  CreditCardInput amex("378282246310005", "", "", "", false);
  // Only the number is filled in, so empties are ignored to keep the error list empty.
  model.validate(amex, true);
  EXPECT_EQ(amex.parsedInfo.icon, "Checkout/Methods/Amex");
  // This is the brand's full CVV length, not the shortest accepted one: validation also lets a
  // 3-digit Amex CVV pass.
  EXPECT_EQ(amex.parsedInfo.cvvLength, 4);
  EXPECT_EQ(amex.parsedInfo.errors, Errors{});

  CreditCardInput none("", "", "", "", false);
  model.validate(none, false);
  // Without a number there is no brand to name, so icon and length stay unset even though
  // validation ran.
  EXPECT_FALSE(none.parsedInfo.icon.has_value());
  EXPECT_FALSE(none.parsedInfo.cvvLength.has_value());
}

TEST_F(CreditCardFieldViewModelTest, ParsingWithFocusKeepsTheErrors) {
  CreditCardInput input("", "", "", "", false);
  // Fills the error list with all four empties, so there is something for the next parse to keep
  // or lose.
  model.validate(input, false);
  input.number = "4111111111111111";
  // The first flag says that the field has focus. Parsing then refreshes only the brand data, so
  // the person typing doesn't see errors come and go with each key.
  model.parseCreditCardInfo(input, true, true);
  // numberEmpty is still listed although the number is now filled in: the list is left as it was
  // until focus goes.
  EXPECT_EQ(input.parsedInfo.errors, (Errors{E::expiryEmpty, E::numberEmpty, E::holderNameEmpty, E::cvvEmpty}));
  EXPECT_EQ(input.parsedInfo.icon, "Checkout/Methods/Visa");
  EXPECT_EQ(input.parsedInfo.cvvLength, 3);
  // Without focus the whole input is validated, empties ignored.
  model.parseCreditCardInfo(input, false, true);
  // The number is valid and the three fields still empty are skipped, so the old four errors are
  // replaced by an empty list.
  EXPECT_EQ(input.parsedInfo.errors, Errors{});
}

TEST_F(CreditCardFieldViewModelTest, MapperCopiesTheDetailsWithFixedTimeouts) {
  // Differs from the option inside details(), so the comparison below shows which of the two was
  // used.
  PLPaymentOption option(std::nullopt, std::nullopt, PLCardDetails(std::string("123")), true, std::nullopt);
  PLInput input = CheckoutTransactionDetailsToPLInput::map(details(), option);
  EXPECT_EQ(input.sessionToken(), "session");
  EXPECT_EQ(input.merchantId(), "merchant");
  EXPECT_EQ(input.applePayMerchantId(), "apple.merchant");
  EXPECT_EQ(input.merchantSiteId(), "site");
  EXPECT_EQ(input.currency(), "EUR");
  EXPECT_EQ(input.amount(), "12.50");
  EXPECT_EQ(input.userTokenId(), "user");
  EXPECT_EQ(input.clientUniqueId(), "unique");
  EXPECT_EQ(input.clientRequestId(), "request");
  EXPECT_EQ(input.customData(), "custom");
  EXPECT_EQ(input.paymentOption(), option);  // not the details' own option
  // details() carries no timeouts; 10 and 40 come from the mapper itself.
  EXPECT_EQ(input.timeout(), 10);
  EXPECT_EQ(input.requestTimeout(), 40);
}

TEST_F(CreditCardFieldViewModelTest, ErrorTextOnlyFromAnInternalFailureWithItsAnswer) {
  // The full number sits inside a sentence and the CVV under its own key, so the text has to be
  // cleaned in both places.
  nlohmann::json raw = {
      {"status", "ERROR"}, {"reason", "card 4111111111111111 refused"}, {"card", {{"CVV", "123"}, {"bin", "411111"}}}};
  // The second argument is the card number to take out of the text, wherever it occurs in the
  // answer.
  auto text = CreditCardFieldViewModel::errorText(PLFailure::internal(1100, "Bad", raw), "4111111111111111");
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("\"status\":\"ERROR\""), std::string::npos);
  EXPECT_NE(text->find("411111"), std::string::npos);  // the BIN stays
  EXPECT_EQ(text->find("4111111111111111"), std::string::npos);
  // The digits 123 occur nowhere else in the answer, so finding them would mean that the CVV got
  // through.
  EXPECT_EQ(text->find("123"), std::string::npos);
  // No text comes back for an internal failure without an answer, for another kind of failure, or
  // for no failure at all.
  EXPECT_FALSE(CreditCardFieldViewModel::errorText(PLFailure::internal(1100, "Bad"), "4111").has_value());
  EXPECT_FALSE(CreditCardFieldViewModel::errorText(PLFailure::notSetup(), "4111").has_value());
  EXPECT_FALSE(CreditCardFieldViewModel::errorText(std::nullopt, "4111").has_value());
}

TEST_F(CreditCardFieldViewModelTest, InvalidInputThrowsAndSendsNothing) {
  // Only the expiry is missing. Starting a payment or a tokenization does not ignore empties, so
  // this one gap is enough to refuse it.
  auto input = std::make_shared<CreditCardInput>("4111111111111111", "", "123", "John", false);
  int calls = 0;
  try {
    // Bad input is reported by a throw from the call itself, not through the callback, so a caller
    // has to handle both ways.
    model.tokenize(input, details(), [&](auto, auto) { ++calls; });
    FAIL() << "no throw";
  } catch (const PLFailure& failure) {
    EXPECT_EQ(failure.kind(), PLFailure::Kind::invalidInput);
    EXPECT_EQ(failure.inputErrors(), Errors{E::expiryEmpty});
  }
  auto vc = std::make_shared<platform::ViewController>();
  EXPECT_THROW(model.createPayment(input, details(), vc, false, [&](auto) { ++calls; }), PLFailure);
  // Runs whatever was posted to the main queue, so that a late callback would be counted before
  // the check.
  platform::MainQueue::shared().runUntilIdle();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(input->cvv, "123");  // nothing was sent, so nothing is cleared
}

TEST_F(CreditCardFieldViewModelTest, RefusedStartsAndNoViewController) {
  // Not set up: tokenization answers with neither token nor text; a payment with the flow's error output.
  auto input = std::make_shared<CreditCardInput>("4111111111111111", "12/30", "123", "John", false);
  int calls = 0;
  model.tokenize(input, details(), [&](std::optional<std::string> token, std::optional<std::string> text) {
    ++calls;
    EXPECT_FALSE(token.has_value());
    EXPECT_FALSE(text.has_value());
  });
  platform::MainQueue::shared().runUntilIdle();
  EXPECT_EQ(calls, 1);
  // Once the input is accepted the CVV is cleared, even when the start is refused. The caller's
  // shared input is changed, so a retry needs the code entered again.
  EXPECT_EQ(input->cvv, "");

  // The call before cleared the CVV; without a new one, validation would throw and the refusal
  // would never be reached.
  input->cvv = "123";
  std::shared_ptr<PLCreatePaymentOutput> output;
  model.createPayment(input, details(), std::make_shared<platform::ViewController>(), false,
                      [&](std::shared_ptr<PLCreatePaymentOutput> o) { output = o; });
  platform::MainQueue::shared().runUntilIdle();
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->result(), PLOutput::PLOutputResult::error);
  // The code for a kit that is not set up.
  EXPECT_EQ(output->errorCode(), 10008);
  EXPECT_EQ(input->cvv, "");

  input->cvv = "123";
  // Forgets the previous output, so the checks below can't pass on an old result.
  output.reset();
  // The kit is still not set up, yet the answer is 10002 and not 10008: a missing view controller
  // is reported ahead of the missing setup.
  model.createPayment(input, details(), nullptr, false, [&](std::shared_ptr<PLCreatePaymentOutput> o) { output = o; });
  platform::MainQueue::shared().runUntilIdle();
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->errorCode(), 10002);
  EXPECT_EQ(input->cvv, "");
}

}  // namespace
}  // namespace pelora
