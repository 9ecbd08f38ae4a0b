// The public card field as a person uses it through the UI driver: error lines and the error list, focus rules, the
// brand icon, the CVV limit per brand, refused starts, and the base view's look.
#include "PeloraLinquoSDK/payment-ui/PeloraCreditCardField.h"

#include <gtest/gtest.h>

#include <thread>

#include "../flow/FlowTestSupport.h"
#include "PeloraLinquoSDK/flow/PLUIOwner.h"
#include "PeloraLinquoSDK/flow/PeloraFields.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardTextField.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardUtils.h"
#include "PeloraLinquoSDK/payment-ui/ExpiryDateTextField.h"
#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/StackView.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/testing/PlatformTesting.h"
#include "PeloraLinquoSDK/testing/KitTesting.h"

namespace pelora {
namespace {

using E = InputError;
using Errors = std::vector<InputError>;
using platform::UIDriver;

// The field's tokenize and createPayment calls below each get a new copy of these details, and no
// expectation reads the values back. A test that depends on amount or currency needs details of
// its own.
CheckoutTransactionDetails details() {
  return CheckoutTransactionDetails("session", "merchant", "apple.merchant", "site", "EUR", "12.50", std::nullopt,
                                    std::nullopt, std::nullopt, std::nullopt, nullptr, nullptr, std::nullopt,
                                    std::nullopt, std::nullopt, std::nullopt, std::nullopt, false);
}

// Each test starts with a new field, a fixed calendar and reset kit state. Some tests call SetUp()
// again between rows; that replaces the field but does not empty updates and validations, so a
// test that counts reports must not mix the two.
class PeloraCreditCardFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With June 2025 as the current month, 12/30 is a valid expiry and 01/25 a past one, whatever
    // the day of the run.
    setCalendarClockForTesting([] { return std::optional<CalendarMonth>(CalendarMonth{2025, 6}); });
    resetPeloraLinquoForTesting();
    resetPeloraFieldsForTesting();
    platform::resetMainQueueForTesting();
    field = PeloraCreditCardField::create(nullptr);
    field->onInputUpdated = [this](bool hasFocus) { updates.push_back(hasFocus); };
    // An absent list is recorded as an empty one. A report without errors therefore still adds an
    // entry, and FocusRules counts on that.
    field->onInputValidated = [this](std::optional<Errors> errors) {
      validations.push_back(errors.value_or(Errors{}));
    };
  }
  // The order matters: ending the edit can still cause reports, and the queue is drained while the
  // recorders captured through `this` exist. The system calendar comes back last, so late checks
  // still see June 2025.
  void TearDown() override {
    UIDriver::endEditing();
    platform::MainQueue::shared().runUntilIdle();
    platform::resetMainQueueForTesting();
    setCalendarClockForTesting(nullptr);
  }

  // Types at the caret and drains the main queue, because the number box reports there and not
  // during the keystroke. The text is added to what the box already holds. A failed ASSERT leaves
  // only this helper, not the calling test.
  void type(const std::shared_ptr<LabeledTextField>& box, const std::string& text) {
    ASSERT_TRUE(UIDriver::typeText(box->textField(), text));
    platform::MainQueue::shared().runUntilIdle();
  }
  void leave() {
    UIDriver::endEditing();
    platform::MainQueue::shared().runUntilIdle();
  }
  // Needs empty boxes, since type() appends. The input has no separators: the boxes put them in,
  // so the number shows as "4111 1111 1111 1111" and the expiry as "12/30". The final leave()
  // makes sure no box has the focus when the caller goes on.
  void fillValidCard() {
    type(field->holderNameField(), "John Smith");
    type(field->numberField(), "4111111111111111");
    type(field->expiryField(), "1230");
    type(field->cvvField(), "123");
    leave();
  }
  // Reads the lines in the order of fields(), which is holder, number, expiry, CVV. The error list
  // has another order, beginning with the expiry, so the two cannot be compared index by index.
  std::vector<std::optional<std::string>> errorLines() {
    std::vector<std::optional<std::string>> lines;
    for (const auto& box : field->fields()) lines.push_back(box->errorLabel()->text());
    return lines;
  }
  // Expects validate() to answer exactly once before it returns; the callback writes to locals by
  // reference, so a later answer would come too late for them. An absent list is returned as an
  // empty one, which is how a valid card compares equal to Errors{}.
  Errors validateNow() {
    Errors result;
    int calls = 0;
    field->validate([&](std::optional<std::string> text, std::optional<Errors> errors) {
      ++calls;
      EXPECT_FALSE(text.has_value());
      result = errors.value_or(Errors{});
    });
    EXPECT_EQ(calls, 1);
    return result;
  }

  // Replaced by each SetUp(), so a box pointer taken before a second SetUp() belongs to the
  // previous field.
  std::shared_ptr<PeloraCreditCardField> field;
  // One entry per report: true while a box is being edited, false when it loses the focus.
  std::vector<bool> updates;
  // Calling validate() adds nothing here, because it answers through its own callback. Invalid
  // input to tokenize() or createPayment() adds one entry.
  std::vector<Errors> validations;
};

TEST_F(PeloraCreditCardFieldTest, LayoutCaptionsAndPlaceholders) {
  auto stack = field->stackView();
  ASSERT_EQ(stack->arrangedSubviews().size(), 3u);
  EXPECT_EQ(stack->arrangedSubviews()[0], field->holderNameField());
  EXPECT_EQ(stack->arrangedSubviews()[1], field->numberField());
  // Expiry and CVV share the third row through a nested stack. The cast gives null for any other
  // view type, so it is asserted before the row is used.
  auto row = std::dynamic_pointer_cast<platform::StackView>(stack->arrangedSubviews()[2]);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->distribution(), platform::StackView::Distribution::fillEqually);
  EXPECT_EQ(row->spacing(), 4);
  EXPECT_EQ(row->arrangedSubviews(),
            (std::vector<std::shared_ptr<platform::View>>{field->expiryField(), field->cvvField()}));
  struct Box {
    std::shared_ptr<LabeledTextField> box;
    const char* caption;
    const char* placeholder;
  } boxes[] = {{field->holderNameField(), "Cardholder Name", "John Smith"},
               {field->numberField(), "Card Number", "1234-5678-1234-5678"},
               {field->expiryField(), "Expiry Date", "12/23"},
               {field->cvvField(), "CVV", "123"}};
  for (const auto& b : boxes) {
    EXPECT_EQ(b.box->label()->text(), b.caption);
    EXPECT_EQ(b.box->textField()->placeholder(), b.placeholder);
  }
  // An untouched field serializes its number as an empty string, not as null.
  EXPECT_EQ(field->creditCardInput()->toJson()["number"], "");
}

TEST_F(PeloraCreditCardFieldTest, ValidatingTheEmptyFieldListsFourErrorsInOrder) {
  EXPECT_EQ(validateNow(), (Errors{E::expiryEmpty, E::numberEmpty, E::holderNameEmpty, E::cvvEmpty}));
  EXPECT_EQ(errorLines(), (std::vector<std::optional<std::string>>{
                              "Please fill the card holder name", "Please fill the credit card number",
                              "Please fill the expiry date", "Please fill the CVV"}));
  // No box had the focus and validate() answers its caller directly, so neither recorder may have
  // been called.
  EXPECT_TRUE(updates.empty());
  EXPECT_TRUE(validations.empty());
}

// Each row spoils one box of an otherwise valid card, so the list must hold exactly that error and
// the other three lines must stay absent. "0125" becomes 01/25, which lies before June 2025;
// "1330" lies in a later year but has no such month.
TEST_F(PeloraCreditCardFieldTest, EachSingleFaultShowsUnderItsBox) {
  struct Case {
    const char* what;
    int box;  // index in fields()
    std::string text;
    InputError error;
    const char* line;
  } cases[] = {
      {"empty holder", 0, "", E::holderNameEmpty, "Please fill the card holder name"},
      {"holder starting with a digit", 0, "2Pac", E::holderNameInvalid, "Invalid cardholder name"},
      {"empty number", 1, "", E::numberEmpty, "Please fill the credit card number"},
      {"Luhn failure", 1, "4111111111111112", E::creditCardInvalid, "Please enter a valid card number"},
      {"empty expiry", 2, "", E::expiryEmpty, "Please fill the expiry date"},
      {"past expiry", 2, "0125", E::expiryInvalid, "Invalid expiration date"},
      {"month 13", 2, "1330", E::expiryInvalid, "Invalid expiration date"},
      {"empty CVV", 3, "", E::cvvEmpty, "Please fill the CVV"},
      {"short CVV", 3, "12", E::cvvInvalid, "CVV is invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new field for each row. Without it, fillValidCard() would append to the text left by the
    // row before.
    SetUp();
    fillValidCard();
    auto box = field->fields()[c.box];
    // The valid text has to go first. Typing "12" behind "123" would exceed the CVV limit of
    // three, leave "123" in place and hide the fault that the row wants to see.
    box->textField()->setText("");
    if (!c.text.empty()) type(box, c.text);
    EXPECT_EQ(validateNow(), Errors{c.error});
    for (int i = 0; i < 4; ++i) {
      auto line = field->fields()[i]->errorLabel()->text();
      if (i == c.box) {
        EXPECT_EQ(line, c.line);
      } else {
        EXPECT_FALSE(line.has_value()) << i;
      }
    }
  }
}

TEST_F(PeloraCreditCardFieldTest, ErrorsClearPerBoxAsTheyAreCorrected) {
  validateNow();
  // One letter in the holder box removes that box's line only. The other three stay, although
  // nothing has been validated again.
  type(field->holderNameField(), "J");
  EXPECT_EQ(errorLines(),
            (std::vector<std::optional<std::string>>{std::nullopt, "Please fill the credit card number",
                                                     "Please fill the expiry date", "Please fill the CVV"}));

  // Four wrong boxes: typing in one clears its line at once; leaving it checks the whole card again.
  SetUp();
  type(field->holderNameField(), "1A");
  type(field->numberField(), "4111111111111112");
  type(field->expiryField(), "0125");
  type(field->cvvField(), "12");
  EXPECT_EQ(validateNow(), (Errors{E::expiryInvalid, E::creditCardInvalid, E::holderNameInvalid, E::cvvInvalid}));
  // The code grows from "12" to "123". The line disappears on the keystroke itself, while the
  // three other lines stay until their own boxes are corrected.
  type(field->cvvField(), "3");
  EXPECT_EQ(errorLines(),
            (std::vector<std::optional<std::string>>{"Invalid cardholder name", "Please enter a valid card number",
                                                     "Invalid expiration date", std::nullopt}));
  // Leaving the CVV box renews the stored list: cvvInvalid drops out and the remaining errors keep
  // their order.
  leave();
  EXPECT_EQ(field->creditCardInput()->parsedInfo.errors,
            (Errors{E::expiryInvalid, E::creditCardInvalid, E::holderNameInvalid}));
  field->numberField()->textField()->setText("");
  // A single 4 is no complete card number, yet the box must not show an error while the person is
  // still typing. The line under the expiry is not affected.
  type(field->numberField(), "4");
  EXPECT_FALSE(field->numberField()->errorLabel()->text().has_value());
  EXPECT_EQ(field->expiryField()->errorLabel()->text(), "Invalid expiration date");
  // Fifteen ones behind the 4 complete 4111111111111111, which passes the Luhn check, so leaving
  // the box removes creditCardInvalid from the list and keeps the other two errors.
  type(field->numberField(), "111111111111111");
  leave();
  EXPECT_EQ(field->creditCardInput()->parsedInfo.errors, (Errors{E::expiryInvalid, E::holderNameInvalid}));
  EXPECT_EQ(errorLines(), (std::vector<std::optional<std::string>>{"Invalid cardholder name", std::nullopt,
                                                                   "Invalid expiration date", std::nullopt}));
}

TEST_F(PeloraCreditCardFieldTest, FocusRules) {
  // Leaving an empty box reports nothing; leaving a wrong one shows its error and reports the list.
  ASSERT_TRUE(UIDriver::tap(field->holderNameField()->textField()));
  leave();
  EXPECT_FALSE(field->holderNameField()->errorLabel()->text().has_value());
  // Leaving a box reports once to each callback even when it is empty: false for the focus and a
  // list without errors.
  EXPECT_EQ(updates, std::vector<bool>{false});
  EXPECT_EQ(validations, std::vector<Errors>{Errors{}});
  type(field->holderNameField(), "7Up");
  leave();
  EXPECT_EQ(field->holderNameField()->errorLabel()->text(), "Invalid cardholder name");
  // The number, expiry and CVV boxes are still empty, but the list does not name them. Empty boxes
  // become errors in validate(), not on a loss of focus.
  EXPECT_EQ(validations.back(), Errors{E::holderNameInvalid});
  // Typing in a box other than the number only clears that box's errors; nothing is validated.
  std::size_t validated = validations.size();
  // The holder box was left before the count was taken, so moving to the CVV box causes no focus
  // loss that could add a validation of its own.
  type(field->cvvField(), "1");
  EXPECT_EQ(validations.size(), validated);
  // validate() ends editing without a focus-loss report.
  updates.clear();
  // The CVV box still has the focus at this point, so a report of false would show up in updates
  // if validate() ended the edit in the ordinary way.
  validateNow();
  EXPECT_TRUE(updates.empty());
}

TEST_F(PeloraCreditCardFieldTest, BrandIconWhileTypingTheNumber) {
  auto number = field->numberField();
  std::string digits = "411111111111111";
  // Each digit goes through its own type() call, so the queue is drained in between and every
  // digit gets its own validation.
  for (char d : digits) type(number, std::string(1, d));
  // No prefix on the way here is a valid visa. Thirteen digits would be a visa length, but the
  // Luhn sum is then 6 + 12 + 4 = 22, and fifteen digits are no visa length at all.
  EXPECT_FALSE(number->icon().has_value());
  EXPECT_EQ(validations.size(), digits.size());  // once per digit
  type(number, "1");
  // With sixteen digits the Luhn sum is 8 + 14 + 8 = 30, a multiple of ten, so the brand is
  // detected and its logo appears.
  ASSERT_TRUE(number->icon().has_value());
  EXPECT_EQ(number->icon()->tag(), "Checkout/Methods/Visa");
  // The stored input holds bare digits, while the box shows them in groups with blanks.
  EXPECT_EQ(field->creditCardInput()->number, "4111111111111111");
  EXPECT_EQ(updates.back(), true);
  // Nineteen is the length of the shown text, 16 digits and 3 blanks. Separators vanish together
  // with their digits, so the box is empty before the last backspaces, which then do nothing.
  ASSERT_TRUE(UIDriver::backspace(number->textField(), 19));
  platform::MainQueue::shared().runUntilIdle();
  EXPECT_EQ(number->textField()->text(), "");
  EXPECT_FALSE(number->icon().has_value());
}

TEST_F(PeloraCreditCardFieldTest, CvvLimitFollowsTheBrand) {
  struct Case {
    const char* what;
    const char* number;
    const char* typed;
    const char* shown;
  } cases[] = {
      {"no brand", "", "12345", "123"},
      {"visa", "4111111111111111", "12345", "123"},
      {"amex", "378282246310005", "12345", "1234"},
      {"amex, Arabic-Indic digit", "378282246310005", "12٣", "12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // The number goes in first, because the brand found in it sets the CVV limit: four for amex,
    // three for visa and for no brand.
    if (*c.number) type(field->numberField(), c.number);
    type(field->cvvField(), c.typed);
    // The characters arrive one by one, so those over the limit are refused singly: "12345" leaves
    // "1234" for amex. Pasting too many digits would be refused as a whole.
    EXPECT_EQ(field->cvvField()->textField()->text(), c.shown);
  }
  // An amex card with a 4-digit code validates.
  SetUp();
  type(field->holderNameField(), "John");
  type(field->numberField(), "378282246310005");
  type(field->expiryField(), "1230");
  type(field->cvvField(), "1234");
  EXPECT_EQ(validateNow(), Errors{});
}

TEST_F(PeloraCreditCardFieldTest, TokenizeWithInvalidInputReportsAndKeepsTheLines) {
  int calls = 0;
  // Starts with a value, so that an answer of nothing differs from no answer.
  std::optional<std::string> answer = "x";
  field->tokenize(details(), nlohmann::json::object(), [&](std::optional<std::string> a) {
    ++calls;
    answer = a;
    EXPECT_EQ(validations.size(), 1u);  // reported before the callback
  });
  // The queue has not been drained yet: with invalid input the callback runs inside tokenize()
  // itself.
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(answer.has_value());
  EXPECT_EQ(validations,
            std::vector<Errors>{(Errors{E::expiryEmpty, E::numberEmpty, E::holderNameEmpty, E::cvvEmpty})});
  // Here the host learns of the errors through the list alone. This is the difference from
  // createPayment(), which also writes them under the boxes.
  EXPECT_EQ(errorLines(), std::vector<std::optional<std::string>>(4, std::nullopt));
  EXPECT_EQ(field->loadingView()->superview(), nullptr);
}

TEST_F(PeloraCreditCardFieldTest, CreatePaymentWithInvalidInputShowsMessagesAndDoesNotCallBack) {
  int calls = 0;
  field->createPayment(std::make_shared<platform::ViewController>(), details(), nlohmann::json::object(), false,
                       [&](auto) { ++calls; });
  // Drained before counting, so a callback queued for later would be noticed as well.
  platform::MainQueue::shared().runUntilIdle();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(validations.size(), 1u);
  EXPECT_EQ(field->numberField()->errorLabel()->text(), "Please fill the credit card number");
  EXPECT_EQ(field->loadingView()->superview(), nullptr);
}

TEST_F(PeloraCreditCardFieldTest, RefusedStartsEndOnTheMainQueueAndClearTheCvv) {
  fillValidCard();
  // Kit not set up: tokenize answers nothing, the overlay goes, the CVV is cleared.
  int calls = 0;
  // SetUp() reset the kit and nothing has set it up since, so this start is refused although the
  // card is valid.
  field->tokenize(details(), nlohmann::json::object(), [&](std::optional<std::string> a) {
    ++calls;
    EXPECT_TRUE(platform::isMainThread());
    EXPECT_FALSE(a.has_value());
  });
  platform::MainQueue::shared().runUntilIdle();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(field->loadingView()->superview(), nullptr);
  EXPECT_EQ(field->cvvField()->textField()->text(), "");
  // The code must be gone from the stored input as well as from the box.
  EXPECT_EQ(field->creditCardInput()->cvv, "");

  // A payment refused with 10008 goes to the fallback; dismiss hands it to the callback once.
  type(field->cvvField(), "123");
  // The rows differ in who receives the refusal. Without a fallback it is the callback; with
  // dismiss it passes through the fallback to the callback; with backToCheckout it ends at the
  // fallback.
  struct Case {
    const char* what;
    bool withFallback;
    std::optional<PeloraLinquo::CheckoutCompletionAction> answer;
    int callbacks;
    int fallbacks;
  } cases[] = {
      {"no fallback", false, std::nullopt, 1, 0},
      {"dismiss", true, PeloraLinquo::CheckoutCompletionAction::dismiss, 1, 1},
      {"backToCheckout", true, PeloraLinquo::CheckoutCompletionAction::backToCheckout, 0, 1},
  };
  auto vc = std::make_shared<platform::ViewController>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each refused start clears the CVV, and without a new one the card would fail validation and
    // never reach the refusal. In the first row the box is already full, so the extra digits are
    // simply refused.
    type(field->cvvField(), "123");
    int callbacks = 0, fallbacks = 0;
    std::shared_ptr<PLCreatePaymentOutput> seen;
    PeloraCreditCardField::DeclineFallback fallback;
    if (c.withFallback) {
      fallback = [&](std::shared_ptr<PLCreatePaymentOutput> output, std::shared_ptr<platform::ViewController> owner,
                     std::function<void(PeloraLinquo::CheckoutCompletionAction)> decision) {
        ++fallbacks;
        EXPECT_EQ(owner, vc);
        EXPECT_EQ(output->errorCode(), 10008);
        // The answer is read only in rows that install a fallback, and those rows set one.
        decision(*c.answer);
        decision(PeloraLinquo::CheckoutCompletionAction::dismiss);  // a second answer is ignored
      };
    }
    field->createPayment(
        vc, details(), nlohmann::json::object(), false,
        [&](std::shared_ptr<PLCreatePaymentOutput> output) {
          ++callbacks;
          seen = output;
        },
        fallback);
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(callbacks, c.callbacks);
    EXPECT_EQ(fallbacks, c.fallbacks);
    // With backToCheckout the callback never ran and there is no output to look at. The checks
    // that follow hold for that row too: the CVV is cleared and the overlay is gone.
    if (seen) {
      EXPECT_EQ(seen->errorCode(), 10008);
    }
    EXPECT_EQ(field->creditCardInput()->cvv, "");
    EXPECT_EQ(field->cvvField()->textField()->text(), "");
    EXPECT_EQ(field->loadingView()->superview(), nullptr);
  }
}

TEST_F(PeloraCreditCardFieldTest, DeclineFallbackAnsweredFromAnotherThreadCallsBackOnTheMainQueue) {
  fillValidCard();
  using Action = PeloraLinquo::CheckoutCompletionAction;
  for (Action action : {Action::dismiss, Action::backToCheckout}) {
    SCOPED_TRACE(action == Action::dismiss ? "dismiss" : "backToCheckout");
    type(field->cvvField(), "123");
    // Kept beyond the fallback call, so the host can answer long after createPayment() has
    // returned.
    std::function<void(Action)> decision;
    int callbacks = 0;
    bool calledOnMain = false;
    field->createPayment(
        std::make_shared<platform::ViewController>(), details(), nlohmann::json::object(), false,
        [&](std::shared_ptr<PLCreatePaymentOutput>) {
          ++callbacks;
          calledOnMain = platform::isMainThread();
        },
        [&](auto, auto, std::function<void(Action)> answer) { decision = std::move(answer); });
    platform::MainQueue::shared().runUntilIdle();
    // Has to hold before the thread starts. Calling an empty function throws, and an exception
    // that leaves a thread ends the whole test program.
    ASSERT_TRUE(decision);
    // The host answers from its own worker thread, twice; only the first answer counts.
    std::thread worker([&] {
      decision(action);
      decision(Action::dismiss);
    });
    // Joining makes the worker's effects visible here, so the plain counter can be read without a
    // lock.
    worker.join();
    EXPECT_EQ(callbacks, 0);  // nothing ran on the worker
    platform::MainQueue::shared().runUntilIdle();
    // The worker's second answer is dismiss in both rounds. A count of zero for backToCheckout
    // therefore shows that the first answer used up the decision.
    EXPECT_EQ(callbacks, action == Action::dismiss ? 1 : 0);
    if (callbacks) {
      EXPECT_TRUE(calledOnMain);
    }
  }
}

TEST_F(PeloraCreditCardFieldTest, RefusedWhileAnotherPaymentRuns) {
  testing::FakeGateway gateway;  // never answers: the first payment keeps running
  // The kit is set up here, so the refusals below carry 10000 for the running payment and not the
  // 10008 seen when the kit is not set up.
  PeloraLinquo::setup(PeloraLinquo::Environment::integration, PeloraField::defaultCustomization());
  auto presenter = std::make_shared<platform::ViewController>();
  int running = 0;
  PeloraLinquo::createPayment(PLViewControllerOwner(presenter), testing::makeInput(), nlohmann::json::object(), false,
                              [&](std::shared_ptr<PLCreatePaymentOutput>) { ++running; });
  // Everything below depends on this payment running; without it the rows would test another path.
  ASSERT_TRUE(PeloraLinquo::isTransactionInProgress());
  fillValidCard();

  struct Case {
    const char* what;
    bool withFallback;
    int callbacks;
  } cases[] = {{"no fallback", false, 1}, {"fallback answering dismiss", true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    type(field->cvvField(), "123");
    int callbacks = 0, fallbacks = 0;
    std::optional<std::int64_t> code;
    PeloraCreditCardField::DeclineFallback fallback;
    if (c.withFallback) {
      fallback = [&](std::shared_ptr<PLCreatePaymentOutput> output, auto, auto decision) {
        ++fallbacks;
        EXPECT_EQ(output->errorCode(), 10000);
        decision(PeloraLinquo::CheckoutCompletionAction::dismiss);
      };
    }
    field->createPayment(
        presenter, details(), nlohmann::json::object(), false,
        [&](std::shared_ptr<PLCreatePaymentOutput> output) {
          ++callbacks;
          EXPECT_TRUE(platform::isMainThread());
          code = output->errorCode();
        },
        fallback);
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(callbacks, c.callbacks);
    EXPECT_EQ(fallbacks, c.withFallback ? 1 : 0);
    // This also fails if the callback never ran, since the code would then hold no value.
    EXPECT_EQ(code, 10000);
    EXPECT_EQ(field->loadingView()->superview(), nullptr);
    EXPECT_EQ(field->cvvField()->textField()->text(), "");
    EXPECT_EQ(field->creditCardInput()->cvv, "");
  }

  // A tokenization is refused as well, answering nothing.
  type(field->cvvField(), "123");
  int tokenCalls = 0;
  field->tokenize(details(), nlohmann::json::object(), [&](std::optional<std::string> answer) {
    ++tokenCalls;
    EXPECT_FALSE(answer.has_value());
  });
  platform::MainQueue::shared().runUntilIdle();
  EXPECT_EQ(tokenCalls, 1);
  EXPECT_EQ(field->loadingView()->superview(), nullptr);
  EXPECT_EQ(field->cvvField()->textField()->text(), "");

  // The running payment was not disturbed; it ends once its request fails.
  EXPECT_TRUE(PeloraLinquo::isTransactionInProgress());
  // Three refused starts have passed, and the first payment's callback must not have been touched
  // by them.
  EXPECT_EQ(running, 0);
  // Answering the held requests lets the first payment end. Its callback then runs once and the
  // kit is free for a new transaction.
  for (auto& pending : gateway.pending) pending({std::nullopt, true});
  platform::MainQueue::shared().runUntilIdle();
  EXPECT_EQ(running, 1);
  EXPECT_FALSE(PeloraLinquo::isTransactionInProgress());
}

TEST_F(PeloraCreditCardFieldTest, FactoryNeedsSetUp) {
  // A missing setup is reported by an exception, not by a null field.
  EXPECT_THROW(PeloraFields::createCreditCardField(), PLFailure);
  PeloraFields::setup(PeloraLinquo::Environment::integration, PeloraField::defaultCustomization());
  auto made = PeloraFields::createCreditCardField();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->fields().size(), 4u);
  EXPECT_EQ(made->viewModel()->source(), SourceApplication::fields);
  // The tests of PeloraFieldTest have no fixture to reset the kit, so the setup made here is
  // undone before they run.
  resetPeloraFieldsForTesting();
  resetPeloraLinquoForTesting();
}

TEST(PeloraFieldTest, DefaultLookAndDeferredRestyling) {
  platform::resetMainQueueForTesting();
  auto field = PeloraField::create();
  EXPECT_EQ(field->backgroundColor(), platform::Color::white());
  EXPECT_EQ(field->layer().borderColor, platform::Color::black());
  EXPECT_EQ(field->layer().borderWidth, 1);
  EXPECT_EQ(field->layer().cornerRadius, 0);
  EXPECT_TRUE(field->isUserInteractionEnabled());
  EXPECT_EQ(field->stackView()->superview(), field);
  EXPECT_EQ(field->customization()->toolbarCustomization()->headerText(), "SECURE CHECKOUT");

  auto base = PeloraField::defaultCustomization();
  // Takes over the base customization's parts and changes only colors, corner radius (8) and
  // border width (2), so a restyled view can be told from the default one.
  auto rounded = std::make_shared<PeloraFieldCustomization>(
      std::nullopt, base->toolbarCustomization(), base->labelCustomization(), base->textBoxCustomization(),
      base->errorLabelCustomization(), base->placeholderCustomization(), platform::Color::blue(),
      platform::Color::red(), 8, 2);
  field->setCustomization(rounded);
  // The new look is applied from the main queue, so code that reads the layer right after
  // setCustomization() still sees the old values.
  EXPECT_EQ(field->layer().cornerRadius, 0);  // not at once
  platform::MainQueue::shared().runUntilIdle();
  EXPECT_EQ(field->layer().cornerRadius, 8);
  EXPECT_EQ(field->layer().borderWidth, 2);
  EXPECT_EQ(field->backgroundColor(), platform::Color::blue());

  // Released before the queue runs: nothing happens.
  std::weak_ptr<PeloraField> weak = field;
  field->setCustomization(base);
  field.reset();
  // The restyling is still queued here. The field can only be gone if that queued work does not
  // own it, and the drain below must then cope with the missing view.
  EXPECT_TRUE(weak.expired());
  platform::MainQueue::shared().runUntilIdle();
}

}  // namespace
}  // namespace pelora
