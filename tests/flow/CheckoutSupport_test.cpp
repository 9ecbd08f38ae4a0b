// The checkout screen's own requests: list, payment, status and deletion answers.
#include <gtest/gtest.h>

#include <thread>

#include "FlowTestSupport.h"
#include "PeloraLinquoSDK/flow/MobileSDKInternal.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/gateway/GatewaySettings.h"
#include "PeloraLinquoSDK/records/PLLoggerUtils.h"
#include "PeloraLinquoSDK/records/PeloraUICustomization.h"
#include "PeloraLinquoSDK/testing/KitTesting.h"

namespace pelora {
namespace {

using namespace pelora::testing;
using Result = PLOutput::PLOutputResult;

TEST(CheckoutSupport, SavedMethodsAnswers) {
  // An empty answer stands for a request that got none. An empty failureCode means that the row
  // expects a list, even one without entries.
  struct Case {
    const char* name;
    std::optional<json> answer;
    bool list;
    std::optional<std::int64_t> failureCode;
    std::optional<std::string> failureText;
  } cases[] = {
      {"empty list", json{{"status", "SUCCESS"}, {"paymentMethods", json::array()}}, true, std::nullopt, std::nullopt},
      {"error with code", json{{"status", "ERROR"}, {"errCode", 1015}, {"reason", "r"}}, false, 1015, "r"},
      {"error without code", json{{"status", "ERROR"}}, false, 10002, "Internal error"},
      {"no list", json{{"status", "SUCCESS"}}, false, 10002, "Internal error"},
      {"an object in place of the list", json{{"status", "SUCCESS"}, {"paymentMethods", json::object()}}, false,
       10002, "Internal error"},
      {"no answer", std::nullopt, false, 10002, "Internal error"},
  };
  for (const auto& c : cases) {
    // Counts the callbacks, since a handler that called back twice, or not at all, could still
    // pass the checks inside the lambda.
    int calls = 0;
    MobileSDKInternal::handleUserUPOsResponse(c.answer, [&](auto list, auto failure) {
      ++calls;
      EXPECT_EQ(list.has_value(), c.list) << c.name;
      EXPECT_EQ(failure.has_value(), c.failureCode.has_value()) << c.name;
      // Both sides are tested before they are read, so a mismatch is reported by the line above
      // and does not read an empty optional.
      if (failure && c.failureCode) {
        EXPECT_EQ(failure->code(), *c.failureCode) << c.name;
        EXPECT_EQ(failure->description(), *c.failureText) << c.name;
        // The failure keeps the answer as it came, and stays empty when there was no answer.
        EXPECT_EQ(failure->raw(), c.answer) << c.name;
      }
    });
    EXPECT_EQ(calls, 1) << c.name;
  }
}

// A well-formed entry that the tests spoil in one place at a time. It holds a card number so that
// the log check has something to look for.
json savedMethod(std::int64_t id) {
  return {{"userPaymentOptionId", id},
          {"paymentMethodName", "cc_card"},
          {"upoStatus", "enabled"},
          {"upoName", "Visa"},
          {"upoData", {{"ccCardNumber", "4111111111111111"}, {"brand", "visa"}}}};
}

// The code doubles as the English display name. The fields can be replaced to make a single entry
// too large.
json offeredMethod(const std::string& code, json fields = json::array()) {
  return {{"paymentMethod", code},
          {"paymentMethodDisplayName", json::array({{{"language", "en"}, {"message", code}}})},
          {"fields", std::move(fields)}};
}

// Each entry of a list stands alone: a malformed one is left out and its siblings stay; only a list that is not a
// list, or is longer than the bound, is refused as a whole.
TEST(CheckoutSupport, ListEntriesAreReadOneByOne) {
  // Faulty because a key is missing, while the next one has the key with the wrong type.
  json badSaved = savedMethod(2);
  badSaved.erase("upoName");
  json wrongTypeSaved = savedMethod(3);
  // The faulty value is itself the card number, so a log line that quoted what it rejected would
  // fail the check below.
  wrongTypeSaved["upoData"] = "4111111111111111";
  // Places 0 to 4: ids 1 and 5 at the ends are sound, and the three between lack a key, are no
  // object, or hold a wrong type. Two entries must remain, in their order.
  json saved = {{"status", "SUCCESS"},
                {"paymentMethods", json::array({savedMethod(1), badSaved, 42, wrongTypeSaved, savedMethod(5)})}};
  std::optional<PLUPOsOutput> savedList;
  // Each entry left out is logged by its place and faulty key, never by its values (saved entries hold card data).
  PLLoggerUtils().didStartTestCaseWithNotification({"start", json{{"id", PLLoggerUtils::testCaseIdentifier}}});
  ::testing::internal::CaptureStdout();
  MobileSDKInternal::handleUserUPOsResponse(saved, [&](auto list, auto failure) {
    EXPECT_FALSE(failure);
    savedList = list;
  });
  // Ends the capture before the checks, so that their own failure messages are printed and not
  // swallowed.
  const std::string logged = ::testing::internal::GetCapturedStdout();
  PLLoggerUtils::resetForTesting();
  // Places count from zero, so entry 3 is the fourth one, wrongTypeSaved. The quotes around the
  // key are expected in escaped form, with a backslash before each.
  EXPECT_NE(logged.find("entry 3 left out, typeMismatch at \\\"upoData\\\""), std::string::npos) << logged;
  EXPECT_EQ(logged.find("4111111111111111"), std::string::npos) << logged;
  ASSERT_TRUE(savedList);
  ASSERT_EQ(savedList->paymentMethods.size(), 2u);
  EXPECT_EQ(savedList->paymentMethods[0].userPaymentOptionId, 1);
  EXPECT_EQ(savedList->paymentMethods[1].userPaymentOptionId, 5);

  // With 1001 fields this one method is left out like any other malformed entry; the list around
  // it survives.
  json manyFields = json::array();
  for (int i = 0; i < 1001; ++i) manyFields.push_back({{"name", "f"}, {"type", "text"}, {"caption", json::array()}});
  // Only the first and the last entry are sound. Between them stand an array, the method with too
  // many fields, and an object whose code is a number.
  json offered = {{"status", "SUCCESS"},
                  {"paymentMethods", json::array({offeredMethod("cc_card"), json::array({1}),
                                                  offeredMethod("apmgw_Many", manyFields),
                                                  {{"paymentMethod", 7}}, offeredMethod("apmgw_Bank")})}};
  std::optional<PLAPMsOutput> offeredList;
  MobileSDKInternal::handleMerchantPaymentMethodsResponse(offered, [&](auto list, auto failure) {
    EXPECT_FALSE(failure);
    offeredList = list;
  });
  ASSERT_TRUE(offeredList);
  ASSERT_EQ(offeredList->paymentMethods.size(), 2u);
  EXPECT_EQ(offeredList->paymentMethods[0].paymentMethod, "cc_card");
  EXPECT_EQ(offeredList->paymentMethods[1].paymentMethod, "apmgw_Bank");

  // Refused as a whole: more entries than the bound, or not a list.
  json tooLong = {{"status", "SUCCESS"}, {"paymentMethods", json::array()}};
  // One entry more than the default bound of 1000, each of them well formed, so that the length
  // alone is the reason for refusal.
  for (int i = 0; i < 1001; ++i) tooLong["paymentMethods"].push_back(offeredMethod("apmgw_X"));
  for (const json& answer : {tooLong, json{{"status", "SUCCESS"}, {"paymentMethods", {{"0", offeredMethod("x")}}}}}) {
    int calls = 0;
    MobileSDKInternal::handleMerchantPaymentMethodsResponse(answer, [&](auto list, auto failure) {
      ++calls;
      EXPECT_FALSE(list);
      // Leaves only the lambda when it fails, which is enough to protect the two reads below;
      // calls is still checked outside.
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->code(), 10002);
      EXPECT_EQ(failure->description(), "Internal error");
    });
    EXPECT_EQ(calls, 1);
  }
  // The bound is a setting.
  GatewaySettings::setMaxPaymentMethodRows(2000);
  // The same 1001 entries that were refused above now pass under a bound of 2000. A missing list
  // counts as 0, so it fails the check and is not read.
  MobileSDKInternal::handleMerchantPaymentMethodsResponse(
      tooLong, [](auto list, auto) { EXPECT_EQ(list ? list->paymentMethods.size() : 0u, 1001u); });
  // Zero brings back the default of 1000, which also undoes the change for the tests that follow.
  GatewaySettings::setMaxPaymentMethodRows(0);
  EXPECT_EQ(GatewaySettings::maxPaymentMethodRows(), 1000u);
}

TEST(CheckoutSupport, PaymentAndDeletionAnswers) {
  // A code of 0 and an empty reason are values in their own right and must not turn into absent
  // ones.
  auto output = MobileSDKInternal::makeCreatePaymentOutput(
      {{"transactionStatus", "APPROVED"}, {"transactionId", "T"}, {"errCode", 0}, {"reason", ""}});
  EXPECT_EQ(output->result(), Result::approved);
  EXPECT_EQ(output->transactionId(), "T");
  EXPECT_EQ(output->errorCode(), 0);
  EXPECT_EQ(output->errorDescription(), "");
  // REDIRECT is not an outcome here and reads as an error. The numeric id 5 is not turned into
  // text: the output simply has no transaction id.
  output = MobileSDKInternal::makeCreatePaymentOutput({{"transactionStatus", "REDIRECT"}, {"transactionId", 5}});
  EXPECT_EQ(output->result(), Result::error);
  EXPECT_FALSE(output->errorCode());
  EXPECT_FALSE(output->transactionId());
  // A successful status alone does not approve a payment; without transactionStatus the result is
  // an error.
  EXPECT_EQ(MobileSDKInternal::makeCreatePaymentOutput({{"status", "SUCCESS"}})->result(), Result::error);

  // The comparison respects letter case: "ERROR" means not deleted, while "error", or an answer
  // without a status, counts as deleted. No answer at all does not.
  EXPECT_FALSE(MobileSDKInternal::isDeletedAnswer(json{{"status", "ERROR"}}));
  EXPECT_TRUE(MobileSDKInternal::isDeletedAnswer(json{{"status", "error"}}));
  EXPECT_TRUE(MobileSDKInternal::isDeletedAnswer(json{{"status", "SUCCESS"}}));
  EXPECT_TRUE(MobileSDKInternal::isDeletedAnswer(json::object()));
  EXPECT_FALSE(MobileSDKInternal::isDeletedAnswer(std::nullopt));
}

// An outcome that arrives off the main thread still reaches the host on the main queue, after the flag is free.
TEST(HostCallbacks, DeliveredOnTheMainQueue) {
  drainMain();  // this thread drives the main queue
  resetPeloraLinquoForTesting();
  auto font = platform::Font::system(17);
  PeloraLinquo::setup(PeloraLinquo::Environment::integration,
                      std::make_shared<PeloraUICustomization>(
                          std::nullopt,
                          std::make_shared<PeloraToolbarCustomization>("T", font, platform::Color::black(),
                                                                       platform::Color::white()),
                          std::make_shared<PeloraLabelCustomization>(font, platform::Color::black(), font,
                                                                     platform::Color::black()),
                          std::make_shared<PeloraTextBoxCustomization>(platform::Color::white(), font,
                                                                       platform::Color::black(),
                                                                       platform::Color::gray(), 0, 0)));
  // Atomic because the second request may be posted from the thread that delivered the first
  // answer.
  std::atomic<int> posted{0};
  flow::setGatewayPosterForTesting([&posted](GatewayOperation operation, const json&,
                                             std::function<void(flow::GatewayAnswer)> completion) {
    // An init answer with v2supported false leads on to the payment without a challenge, so a
    // whole run is two posts.
    json answer = operation == GatewayOperation::initPaymentWithCardTokenization
                      ? initAnswer({{"v2supported", false}})
                      : json{{"transactionStatus", "APPROVED"}, {"paymentOption", {{"card", {{"threeD", json::object()}}}}}};
    ++posted;
    // The answer arrives on another thread, as a challenge outcome does.
    std::thread([completion, answer] { completion({answer, false}); }).detach();
    return true;
  });
  std::atomic<int> calls{0};
  std::atomic<bool> onMain{false};
  auto presenter = std::make_shared<platform::ViewController>();
  PeloraLinquo::createPayment(PLViewControllerOwner(presenter), makeInput(), json::object(), false,
                              [&](std::shared_ptr<PLCreatePaymentOutput>) {
                                onMain = platform::isMainThread();
                                ++calls;
                              });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Sleeps without running the main queue, so the host's callback cannot be delivered during the
  // wait. Two posts and a free flag mean that the outcome has arrived; the deadline keeps a stuck
  // flow from hanging the test.
  while ((posted < 2 || PeloraLinquo::isTransactionInProgress()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The flag is already free while the callback is still waiting, so a host may start its next
  // payment from inside the callback.
  EXPECT_FALSE(PeloraLinquo::isTransactionInProgress());
  EXPECT_EQ(calls, 0);  // not called on the thread where the outcome arrived
  // Runs the main queue on this thread, and the callback with it, for five seconds at most.
  EXPECT_TRUE(platform::MainQueue::shared().runUntil([&] { return calls > 0; }, std::chrono::milliseconds(5000)));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(onMain);
  // The poster captured a local counter by reference, so it has to be removed before the test
  // returns.
  flow::setGatewayPosterForTesting(nullptr);
  resetPeloraLinquoForTesting();
}

}  // namespace
}  // namespace pelora
