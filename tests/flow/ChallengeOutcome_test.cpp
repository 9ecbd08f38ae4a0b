// The native challenge's outcomes as the engine reports them to the flow's receiver: results, the final request,
// and exactly one result when outcomes race on different threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "FlowTestSupport.h"
#include "PeloraLinquoSDK/flow/MobileSDKInternal.h"
#include "PeloraLinquoSDK/gateway/GatewaySettings.h"
#include "PeloraLinquoSDK/records/PLAuthenticate3dOutput.h"
#include "PeloraLinquoSDK/threeds/ChallengeStatusReceiver.h"
#include "PeloraLinquoSDK/threeds/ErrorMessage.h"

namespace pelora {
namespace {

using namespace pelora::testing;
using Result = PLOutput::PLOutputResult;

// Builds receivers through the engine's own makeFinish and makeChallengeReceiver, so a test calls
// the receiver as the ACS side would and reads from results whatever the finish callback hands to
// the caller. The requests and props are members, so each test can derive the body it expects from
// the same data the engine was given.
class ChallengeOutcomeTest : public ::testing::Test {
 protected:
  // The engine is one shared object for the whole process, so state left by an earlier test would
  // otherwise reach this one.
  void SetUp() override { MobileSDKInternal::shared()->resetForTesting(); }
  // Work still queued may hold the callback that captured this fixture; it has to run before the
  // fixture's members are gone.
  void TearDown() override { drainMain(); }

  // Each call makes a new finish together with a new receiver, so the single result a test expects
  // is counted per receiver, not per fixture.
  std::shared_ptr<ChallengeStatusReceiver> receiver(bool isPayment, json paymentAnswer = defaultAnswer()) {
    auto internal = MobileSDKInternal::shared();
    // The callback can run on the thread that reported the outcome, hence the lock around results.
    auto finish = internal->makeFinish(isPayment, [this](std::shared_ptr<PLOutput> output) {
      std::lock_guard lock(mutex);
      results.push_back(output);
    });
    // Read back as the output's token in the verify3d test, whose scripted reply carries none.
    props->ccTempToken = "tok";
    return internal->makeChallengeReceiver(isPayment, paymentRequest, paymentAnswer, initRequest, props, finish);
  }

  // Static because receiver() uses it as a default argument, where a non-static member cannot be
  // called.
  static json defaultAnswer() {
    return {{"transactionStatus", "REDIRECT"}, {"transactionId", "T1"},
            {"paymentOption", {{"card", {{"threeD", {{"acsTransID", "A"}}}}}}}};
  }

  // For reading while another thread may have written; the tests that report from their own thread
  // read results directly.
  std::size_t resultCount() {
    std::lock_guard lock(mutex);
    return results.size();
  }

  // The old relatedTransactionId and the threeD block are here so that the final payment can be
  // seen to replace the first and drop the second.
  json paymentRequest = {{"amount", "10.50"},
                         {"relatedTransactionId", "T0"},
                         {"directoryServerId", "A1"},
                         {"paymentOption", {{"card", {{"cardNumber", "4"}, {"threeD", {{"sdk", {{"transID", "x"}}}}}}}}}};
  // deviceDetails is here to be seen missing from the verify3d body, and the null userTokenId to
  // be seen carried over as null.
  json initRequest = {{"clientRequestId", "R1"}, {"sessionToken", "S1"}, {"userTokenId", nullptr},
                      {"merchantId", "M1"},      {"merchantSiteId", "MS"}, {"amount", "10.50"},
                      {"currency", "EUR"},       {"paymentOption", {{"card", {{"cardNumber", "4"}}}}},
                      {"deviceDetails", {{"deviceType", "SMARTPHONE"}}}};
  std::shared_ptr<TransactionProps> props = std::make_shared<TransactionProps>();
  std::mutex mutex;
  std::vector<std::shared_ptr<PLOutput>> results;
};

std::shared_ptr<ErrorMessage> errorMessage(const std::string& code, const std::string& description) {
  auto message = std::make_shared<ErrorMessage>();
  message->errorCode = code;
  message->errorDescription = description;
  return message;
}

// An empty code or description means that the output must hold none, which differs from holding 0
// or an empty text.
struct OutcomeCase {
  const char* name;
  std::function<void(ChallengeStatusReceiver&)> report;
  Result result;
  std::optional<std::int64_t> code;
  std::optional<std::string> description;
};

TEST_F(ChallengeOutcomeTest, OutcomeTable) {
  // Codes arrive as text and leave as numbers: "203" gives 203 and "-1032" gives -1032. Text that
  // is no number, such as "abc" or "", gives no code, yet the description still comes through.
  const OutcomeCase cases[] = {
      {"cancelled", [](auto& r) { r.cancelled(); }, Result::cancelled, 10003, "User cancelled"},
      {"timed out", [](auto& r) { r.timedout(); }, Result::error, 10005, "TIMED_OUT"},
      {"protocol error", [](auto& r) { r.protocolError({"sdk", errorMessage("203", "Bad format")}); }, Result::error,
       203, "Bad format"},
      {"protocol error with letters", [](auto& r) { r.protocolError({"sdk", errorMessage("abc", "d")}); },
       Result::error, std::nullopt, "d"},
      {"protocol error with empty code", [](auto& r) { r.protocolError({"sdk", errorMessage("", "d")}); },
       Result::error, std::nullopt, "d"},
      {"runtime error -1032", [](auto& r) { r.runtimeError({"-1032", "Timeout"}); }, Result::error, -1032, "Timeout"},
      {"runtime error -1012", [](auto& r) { r.runtimeError({"-1012", "Failed to parse CRes message"}); },
       Result::error, -1012, "Failed to parse CRes message"},
  };
  for (const auto& c : cases) {
    for (bool isPayment : {true, false}) {
      // Cleared for each pass so that results[0] belongs to the receiver made next.
      results.clear();
      auto r = receiver(isPayment);
      c.report(*r);
      // Checked without draining the main queue: these outcomes are delivered before the report
      // call returns. The assertion also keeps the lines below from indexing an empty vector.
      ASSERT_EQ(results.size(), 1u) << c.name;
      EXPECT_EQ(results[0]->result(), c.result) << c.name;
      EXPECT_EQ(results[0]->errorCode(), c.code) << c.name;
      EXPECT_EQ(results[0]->errorDescription(), c.description) << c.name;
      // No final request follows these outcomes, so the id and the raw result are those of the
      // first payment answer.
      EXPECT_EQ(results[0]->transactionId(), "T1") << c.name;
      EXPECT_EQ(results[0]->rawResult(), defaultAnswer()) << c.name;
      EXPECT_EQ(isPayment, std::dynamic_pointer_cast<PLCreatePaymentOutput>(results[0]) != nullptr) << c.name;
    }
  }
}

TEST_F(ChallengeOutcomeTest, TimeOutThenItsProtocolErrorGivesOneResult) {
  auto r = receiver(true);
  r->timedout();
  r->protocolError({"sdk", errorMessage("402", "Transaction timed-out.")});
  ASSERT_EQ(results.size(), 1u);
  // The first report wins: 10005 from the time-out stays, and 402 from the protocol error is
  // dropped.
  EXPECT_EQ(results[0]->errorCode(), 10005);
}

TEST_F(ChallengeOutcomeTest, CompletedPaymentPostsTheFinalPayment) {
  FakeGateway gateway;
  json answer = defaultAnswer();
  answer["transactionId"] = 42;  // a number still goes into the final request
  // T2 differs from the first answer's 42, so the check below shows which answer the result was
  // built from.
  gateway.script(GatewayOperation::clientPayment, {{"transactionStatus", "APPROVED"}, {"transactionId", "T2"}});
  auto r = receiver(true, answer);
  r->completed({"sdk", "N"});  // the final status does not decide
  EXPECT_TRUE(gateway.calls.empty());  // built on the main queue
  drainMain();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]->result(), Result::approved);
  EXPECT_EQ(results[0]->transactionId(), "T2");
  // The final body is the payment request without threeD, and with relatedTransactionId changed
  // from "T0" to 42, still a number.
  json expected = paymentRequest;
  expected["paymentOption"]["card"].erase("threeD");
  expected["relatedTransactionId"] = 42;
  EXPECT_EQ(gateway.bodies(GatewayOperation::clientPayment).at(0), expected);
}

TEST_F(ChallengeOutcomeTest, CompletedAuthenticationPostsVerify3d) {
  FakeGateway gateway;
  gateway.script(GatewayOperation::verify3d, {{"transactionStatus", "APPROVED"}, {"paymentOption", json::object()}});
  auto r = receiver(false);
  r->completed({"sdk", "Y"});
  drainMain();
  ASSERT_EQ(results.size(), 1u);
  auto output = std::dynamic_pointer_cast<PLAuthenticate3dOutput>(results[0]);
  ASSERT_TRUE(output);
  EXPECT_EQ(output->ccTempToken(), "tok");  // from the first answer
  // Verification reuses the init request, not the payment request, less deviceDetails and with the
  // first answer's transaction id added.
  json expected = initRequest;
  expected.erase("deviceDetails");
  expected["relatedTransactionId"] = "T1";
  EXPECT_EQ(gateway.bodies(GatewayOperation::verify3d).at(0), expected);
}

TEST_F(ChallengeOutcomeTest, FinalRequestWithoutAnAnswerReportsThePaymentAnswer) {
  FakeGateway gateway;
  gateway.scriptFailure(GatewayOperation::clientPayment);
  json answer = defaultAnswer();
  // With the final request unanswered, the result falls back to the first answer, so its
  // gwErrorCode 77 becomes the error code.
  answer["gwErrorCode"] = 77;
  auto r = receiver(true, answer);
  r->completed({"sdk", "Y"});
  drainMain();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]->errorCode(), 77);
  EXPECT_EQ(results[0]->rawResult(), answer);
  EXPECT_EQ(results[0]->transactionId(), "T1");

  results.clear();
  gateway.scriptFailure(GatewayOperation::clientPayment);
  // The default answer has no gwErrorCode, so the general 10002 is used. The receiver pointer is
  // dropped at the end of this statement, before the queue is drained, so the queued work cannot
  // count on the caller keeping it.
  receiver(true)->completed({"sdk", "Y"});
  drainMain();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]->errorCode(), 10002);
  EXPECT_EQ(results[0]->errorDescription(), "Internal error");
}

// Outcomes reported at once from the ACS client's thread and the main thread: the caller hears exactly one.
TEST_F(ChallengeOutcomeTest, RacingOutcomesGiveOneResult) {
  FakeGateway gateway;
  // The remainders by 3 and by 2 pair each outcome of the thread with each outcome of the main
  // thread; the six pairs repeat every six rounds, so 50 rounds run each at least eight times.
  // Round 0 races completed with cancelled, round 1 protocolError with timedout.
  for (int round = 0; round < 50; ++round) {
    results.clear();
    gateway.script(GatewayOperation::clientPayment, {{"transactionStatus", "APPROVED"}});
    auto r = receiver(true);
    // Holds the thread back until the main thread is ready too, so that both reports fall close
    // together.
    std::atomic<bool> go{false};
    std::thread acs([&] {
      while (!go) {
      }
      if (round % 3 == 0) {
        r->completed({"sdk", "Y"});
      } else if (round % 3 == 1) {
        r->protocolError({"sdk", errorMessage("203", "x")});
      } else {
        r->runtimeError({"-1032", "Timeout"});
      }
    });
    go = true;
    if (round % 2 == 0) {
      r->cancelled();
    } else {
      r->timedout();
    }
    // Joined before draining, because completed() puts its work on the main queue and an earlier
    // drain could miss it. The join also ends the thread's use of the locals it captured by
    // reference.
    acs.join();
    drainMain();
    EXPECT_EQ(resultCount(), 1u) << "round " << round;
    // A reply stays unused when the final request was not posted; removing it keeps it out of the
    // next round.
    gateway.replies.clear();
  }
}

}  // namespace
}  // namespace pelora
