// The card field end to end against the loopback sandbox: a person types a card into a field made by
// PeloraFields::createCreditCardField() and the host tokenizes or pays with it. Checks the host's callbacks (count,
// thread, result), what the gateway received, and that the card number and CVV never reach a log line.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "../../threeds/ChallengeTestSupport.h"
#include "PeloraLinquoSDK/challenge-ui/ChallengeScreenHost.h"
#include "PeloraLinquoSDK/flow/PeloraFields.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardTextField.h"
#include "PeloraLinquoSDK/payment-ui/ExpiryDateTextField.h"
#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"
#include "PeloraLinquoSDK/records/PLLoggerUtils.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"
#include "sandbox/Sandbox.h"
#include "tests/support/KitAgainstSandbox.h"
#include "PeloraLinquoSDK/testing/KitTesting.h"

namespace pelora {
namespace {

using Result = PLOutput::PLOutputResult;
using Action = PeloraLinquo::CheckoutCompletionAction;
using platform::UIDriver;
using namespace std::chrono_literals;

// Each test types a card into a fresh field, starts a tokenization or a payment on it and pumps
// the main queue until the host has heard back. SetUp starts capturing stdout and stderr before it
// builds the field, and TearDown ends the capture and searches it for the number last typed and
// for this CVV, so a test gets the leak check without asking for it. typeCard() has to run before
// an operation, because it fills the boxes and also records the number to search for. pay() folds
// the payment callback and the decline fallback into one Outcome for the test to compare.
constexpr const char* kCvv = "739";

// The order is the same for each operation here, so results differ by the card typed and by the
// sandbox's ACS settings, not by amount or user.
CheckoutTransactionDetails details() {
  return CheckoutTransactionDetails("session-cardfield", "m-1", "merchant.apple", "ms-1", "EUR", "10.00",
                                    std::string("user-1"), std::nullopt, std::string("req-1"), std::nullopt, nullptr,
                                    nullptr, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                    false);
}

class CardFieldSandbox : public testsupport::SandboxSuite {
 protected:

  void SetUp() override {
    // The kit's process-wide state is cleared before setup(), so the environment and customization
    // given next are the ones this test runs with.
    resetPeloraLinquoForTesting();
    resetPeloraFieldsForTesting();
    PeloraFields::setup(PeloraLinquo::Environment::integration, PeloraField::defaultCustomization());
    // The tests count requests exactly, such as one clientPayment.do, so those recorded before
    // this point have to go.
    sandbox_->clearRecords();
    PLLoggerUtils().didStartTestCaseWithNotification(
        {"start", nlohmann::json{{"id", PLLoggerUtils::testCaseIdentifier}}});
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    presenter_ = std::make_shared<platform::ViewController>();
    presenter_->loadViewIfNeeded();
    // Built after the capture has begun, so that whatever is logged while the field is made is
    // searched too.
    field_ = PeloraFields::createCreditCardField();
  }

  void TearDown() override {
    // The predicate is never true, so this pumps the queue for the whole 100 ms and lets late work
    // write its log lines before the capture closes.
    platform::MainQueue::shared().runUntil([] { return false; }, 100ms);
    ChallengeScreenHost::setFactory(nullptr);
    sandbox_->setAcsMisbehaviour({});
    // Fetching the captured text also restores the streams, so failures reported further down are
    // printed and not swallowed by the capture.
    std::string logs = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    PLLoggerUtils::resetForTesting();
    // The engine traces its work, so the check below has lines to look at on the 3-D Secure path.
    if (expectEngineLines_) {
      EXPECT_NE(logs.find("[3DSSDK]"), std::string::npos);
    }
    expectNoCardData(logs);
    // The field goes first and the queue is drained after it, so work posted while it is torn down
    // still runs inside this test.
    field_.reset();
    platform::MainQueue::shared().runUntilIdle();
  }

  // Works line by line so that a failure prints just the line at fault. The number is sought both
  // as typed, 4111111111111111, and as the box shows it, 4111 1111 1111 1111.
  void expectNoCardData(const std::string& logs) {
    std::istringstream lines(logs);
    std::string line;
    // A time such as 12:30:05.739 would match the CVV pattern, since its last three digits stand
    // between a dot and a space. Cutting times out first avoids that false alarm.
    const std::regex clock(R"(\d{2}:\d{2}:\d{2}\.\d{3})");
    // The CVV as a value of its own: not inside a longer token, such as a base64url JWE body whose random letters and
    // digits can hold the same three digits.
    const std::regex cvv(std::string("(^|[^0-9A-Za-z_-])") + kCvv + "([^0-9A-Za-z_-]|$)");
    while (std::getline(lines, line)) {
      EXPECT_EQ(line.find(number_), std::string::npos) << line;
      EXPECT_EQ(line.find(grouped(number_)), std::string::npos) << line;
      EXPECT_FALSE(std::regex_search(std::regex_replace(line, clock, ""), cvv)) << line;
    }
  }

  // Puts a space before the digits at index 4, 8, 12 and so on, so 16 digits become four groups
  // with no space at either end. Empty input gives empty output.
  static std::string grouped(const std::string& digits) {
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
      if (i > 0 && i % 4 == 0) out += ' ';
      out += digits[i];
    }
    return out;
  }

  // The number is recorded before any typing, so the log search in TearDown uses it even when a
  // later step fails. A failed ASSERT leaves just this helper; the calling test carries on.
  void typeCard(const std::string& number) {
    number_ = number;
    ASSERT_TRUE(UIDriver::typeText(field_->holderNameField()->textField(), "John Smith"));
    ASSERT_TRUE(UIDriver::typeText(field_->numberField()->textField(), number));
    // Month 12 and year 40; TokenizeGivesAToken looks for these two parts in the request.
    ASSERT_TRUE(UIDriver::typeText(field_->expiryField()->textField(), "1240"));
    ASSERT_TRUE(UIDriver::typeText(field_->cvvField()->textField(), kCvv));
    // The box is compared after the queue has drained, when the digits must stand in groups of
    // four.
    platform::MainQueue::shared().runUntilIdle();
    ASSERT_EQ(field_->numberField()->textField()->text(), grouped(number));
  }

  // Callbacks and fallbacks are counted apart because one payment can cause both, as with dismiss,
  // or a fallback alone, as with backToCheckout. output holds whichever result came last, and
  // allOnMain stays false once a single call arrives on another thread.
  struct Outcome {
    int callbacks = 0;
    int fallbacks = 0;
    bool allOnMain = true;
    std::shared_ptr<PLCreatePaymentOutput> output;
  };

  // Pays with the typed card; `answer` set: with a decline fallback that answers so.
  Outcome pay(std::optional<Action> answer) {
    // Both lambdas write into this local by reference, so pay() has to stay here until the
    // transaction is over.
    Outcome outcome;
    PeloraCreditCardField::DeclineFallback fallback;
    if (answer) {
      fallback = [&outcome, answer](std::shared_ptr<PLCreatePaymentOutput> output,
                                    std::shared_ptr<platform::ViewController>, std::function<void(Action)> decision) {
        ++outcome.fallbacks;
        outcome.allOnMain = outcome.allOnMain && platform::isMainThread();
        outcome.output = output;
        // The decision is given from inside the fallback, before it returns, as a host with a
        // fixed policy would do.
        decision(*answer);
      };
    }
    field_->createPayment(
        presenter_, details(), nlohmann::json::object(), false,
        [&outcome](std::shared_ptr<PLCreatePaymentOutput> output) {
          ++outcome.callbacks;
          outcome.allOnMain = outcome.allOnMain && platform::isMainThread();
          outcome.output = output;
        },
        fallback);
    // Waiting for a callback alone would time out with backToCheckout, which gives none, and
    // stopping at the fallback would miss the callback that follows dismiss. Hence both counts are
    // added and the transaction must also have ended.
    EXPECT_TRUE(platform::MainQueue::shared().runUntil(
        [&] { return outcome.callbacks + outcome.fallbacks > 0 && !PeloraLinquo::isTransactionInProgress(); },
        20000ms));
    // Anything late would show up here.
    platform::MainQueue::shared().runUntil([] { return false; }, 100ms);
    return outcome;
  }

  std::shared_ptr<platform::ViewController> presenter_;
  std::shared_ptr<PeloraCreditCardField> field_;
  std::string number_ = "4111111111111111";
  bool expectEngineLines_ = false;
};


TEST_F(CardFieldSandbox, TokenizeGivesAToken) {
  typeCard("4111111111111111");
  int calls = 0;
  std::optional<std::string> answer;
  field_->tokenize(details(), nlohmann::json::object(), [&](std::optional<std::string> a) {
    ++calls;
    EXPECT_TRUE(platform::isMainThread());
    answer = a;
  });
  ASSERT_TRUE(platform::MainQueue::shared().runUntil([&] { return calls > 0; }, 20000ms));
  // Another 100 ms, so that a second callback would show in the count.
  platform::MainQueue::shared().runUntil([] { return false; }, 100ms);
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(answer.has_value());
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(answer->rfind("ccTmp_", 0), 0u) << *answer;

  auto requests = sandbox_->requestsTo("initPaymentWithCardTokenization.do");
  ASSERT_EQ(requests.size(), 1u);
  const auto& body = requests[0].json;
  EXPECT_EQ(body.value("sourceApplication", ""), "IOS_MOBILE_SDK_FIELDS");
  // dump() without arguments writes no spaces, which the searched fragments rely on; searching the
  // text leaves open where in the body the card sits.
  std::string sent = body.dump();
  EXPECT_NE(sent.find("\"expirationMonth\":\"12\""), std::string::npos) << sent;
  EXPECT_NE(sent.find("\"expirationYear\":\"40\""), std::string::npos) << sent;
  // The CVV is gone once the operation ended.
  EXPECT_EQ(field_->cvvField()->textField()->text(), "");
  EXPECT_EQ(field_->creditCardInput()->cvv, "");
  EXPECT_EQ(field_->loadingView()->superview(), nullptr);
}

TEST_F(CardFieldSandbox, TokenizationFailureGivesTheGatewayAnswerWithoutCardData) {
  typeCard("4000000000000069");
  int calls = 0;
  std::optional<std::string> answer;
  field_->tokenize(details(), nlohmann::json::object(), [&](std::optional<std::string> a) {
    ++calls;
    answer = a;
  });
  ASSERT_TRUE(platform::MainQueue::shared().runUntil([&] { return calls > 0; }, 20000ms));
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(answer.has_value());
  EXPECT_NE(answer->find("1100"), std::string::npos) << *answer;
  // TearDown searches just the log, so the text handed to the host is searched here.
  EXPECT_EQ(answer->find(number_), std::string::npos);
  EXPECT_EQ(answer->find(kCvv), std::string::npos);
}

TEST_F(CardFieldSandbox, CreatePaymentApproved) {
  typeCard("4111111111111111");
  Outcome outcome = pay(std::nullopt);
  EXPECT_EQ(outcome.callbacks, 1);
  EXPECT_TRUE(outcome.allOnMain);
  ASSERT_NE(outcome.output, nullptr);
  EXPECT_EQ(outcome.output->result(), Result::approved);
  auto payments = sandbox_->requestsTo("clientPayment.do");
  ASSERT_EQ(payments.size(), 1u);
  EXPECT_EQ(payments[0].json.value("sourceApplication", ""), "IOS_MOBILE_SDK_FIELDS");
  EXPECT_EQ(field_->cvvField()->textField()->text(), "");
}

TEST_F(CardFieldSandbox, DeclinedCardAndTheHostsFallbackDecision) {
  // Without a fallback the callback hears the decline, with dismiss both do, and with
  // backToCheckout the fallback alone does, so the result checked below is then the one it was
  // given.
  struct Case {
    const char* what;
    std::optional<Action> answer;
    int callbacks;
    int fallbacks;
  } cases[] = {
      {"no fallback", std::nullopt, 1, 0},
      {"fallback answers dismiss", Action::dismiss, 1, 1},
      {"fallback answers backToCheckout", Action::backToCheckout, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round gets a new field, so its boxes start empty and nothing of the previous payment is
    // left in them.
    field_ = PeloraFields::createCreditCardField();
    typeCard("4000000000000002");
    Outcome outcome = pay(c.answer);
    EXPECT_EQ(outcome.callbacks, c.callbacks);
    EXPECT_EQ(outcome.fallbacks, c.fallbacks);
    EXPECT_TRUE(outcome.allOnMain);
    ASSERT_NE(outcome.output, nullptr);
    EXPECT_EQ(outcome.output->result(), Result::declined);
  }
}

TEST_F(CardFieldSandbox, ThreeDSecure2FrictionlessApproved) {
  expectEngineLines_ = true;
  typeCard("4000000000000036");
  Outcome outcome = pay(std::nullopt);
  EXPECT_EQ(outcome.callbacks, 1);
  EXPECT_TRUE(outcome.allOnMain);
  ASSERT_NE(outcome.output, nullptr);
  EXPECT_EQ(outcome.output->result(), Result::approved);
  ASSERT_FALSE(sandbox_->deviceDataChecks().empty());  // the native 3-D Secure 2 path ran
}

// A challenged card through the field, with a stand-in person answering the challenge screens.
TEST_F(CardFieldSandbox, ChallengedPaymentApproved) {
  expectEngineLines_ = true;
  // Submits 1234 on whatever challenge screen comes up, without looking at its type or message.
  auto person = std::make_shared<testing::UserDouble>([](ChallengeType, const CRes&, int) {
    return testing::UserAction{testing::UserAction::Kind::submit, "1234"};
  });
  // Has to be set before pay(), as the challenge screens are asked for while the payment runs.
  ChallengeScreenHost::setFactory([person] { return person; });
  typeCard("4000000000001000");
  Outcome outcome = pay(std::nullopt);
  EXPECT_EQ(outcome.callbacks, 1);
  EXPECT_TRUE(outcome.allOnMain);
  ASSERT_NE(outcome.output, nullptr);
  EXPECT_EQ(outcome.output->result(), Result::approved);
}

// The engine reports an ACS error message from its own queue; the host still hears it once, on the main thread,
// through its fallback first.
TEST_F(CardFieldSandbox, ChallengeErrorReachesTheFallbackOnTheMainThread) {
  auto person = std::make_shared<testing::UserDouble>([](ChallengeType, const CRes&, int) {
    return testing::UserAction{testing::UserAction::Kind::submit, "1234"};
  });
  ChallengeScreenHost::setFactory([person] { return person; });
  // The text 203 given here is what must come back to the host as the number 203 in errorCode().
  sandbox_->setAcsMisbehaviour({sandbox::AcsFault::errorMessage, 0, "203", 15000ms});
  typeCard("4000000000001000");
  Outcome outcome = pay(Action::dismiss);
  EXPECT_EQ(outcome.fallbacks, 1);
  EXPECT_EQ(outcome.callbacks, 1);
  EXPECT_TRUE(outcome.allOnMain);
  ASSERT_NE(outcome.output, nullptr);
  EXPECT_EQ(outcome.output->result(), Result::error);
  EXPECT_EQ(outcome.output->errorCode(), 203);
  EXPECT_EQ(field_->cvvField()->textField()->text(), "");
}

}  // namespace
}  // namespace pelora
