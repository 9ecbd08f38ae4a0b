// Challenged payments and authentications through the public entry points against the loopback sandbox: the engine
// runs the native challenge with a user double in place of the screens, the flow posts the final request, and the
// host hears exactly one result. Checks the result objects and the exact bodies the sandbox received.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

#include "../../threeds/ChallengeTestSupport.h"
#include "PeloraLinquoSDK/flow/DeviceDetails.h"
#include "PeloraLinquoSDK/flow/GatewayCalls.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/records/PeloraUICustomization.h"
#include "PeloraLinquoSDK/threeds/ThreeDSAPI.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/store/InMemoryUserDefaults.h"
#include "platform/store/UserDefaults.h"
#include "platform/ui/ViewController.h"
#include "sandbox/Sandbox.h"
#include "tests/support/HostDoubles.h"
#include "tests/support/KitAgainstSandbox.h"
#include "PeloraLinquoSDK/testing/KitTesting.h"

namespace pelora {
namespace {

using nlohmann::json;
using flow::GatewayOperation;
using testing::UserAction;
using testing::UserDouble;
using testsupport::AnswerLog;
using testsupport::HostCallback;
using Result = PLOutput::PLOutputResult;
using namespace std::chrono_literals;

PLInput cardInput(const std::string& number) { return testsupport::cardPaymentInput(number, "session-native"); }

class NativeChallenge : public testsupport::SandboxSuite {
 protected:

  void SetUp() override {
    resetPeloraLinquoForTesting();
    PeloraLinquo::setup(PeloraLinquo::Environment::integration, testsupport::hostCustomization());
    sandbox_->setAcsMisbehaviour({});
    sandbox_->clearGatewayOverrides();
    sandbox_->clearRecords();
    ThreeDSAPI::setRequestTimeoutForTesting(10s);
    log_ = std::make_unique<AnswerLog>();
    log_->install();
    presenter_ = std::make_shared<platform::ViewController>();
    presenter_->loadViewIfNeeded();
  }

  void TearDown() override {
    // Let anything still in flight land before the doubles go away.
    platform::MainQueue::shared().runUntil([] { return false; }, 200ms);
    flow::setGatewayPosterForTesting(nullptr);
    ChallengeScreenHost::setFactory(nullptr);
    platform::setClock(nullptr);
    sandbox_->setAcsMisbehaviour({});
    platform::MainQueue::shared().runUntilIdle();
  }

  void useUser(std::function<UserAction(ChallengeType, const CRes&, int)> decide) {
    host_ = std::make_shared<UserDouble>(std::move(decide));
    auto h = host_;
    ChallengeScreenHost::setFactory([h] { return h; });
  }
  void answerEveryScreen(UserAction action) {
    useUser([action](ChallengeType, const CRes&, int) { return action; });
  }

  void start(const std::string& card, bool isPayment, HostCallback& host) {
    if (isPayment) {
      PeloraLinquo::createPayment(PLViewControllerOwner(presenter_), cardInput(card), json::object(), false,
                                  host.make<PLCreatePaymentOutput>());
    } else {
      PeloraLinquo::authenticate3d(PLViewControllerOwner(presenter_), cardInput(card), json::object(), false,
                                   host.make<PLAuthenticate3dOutput>());
    }
  }

  // Runs the main loop until the host is called, then a little longer so that a second call would show.
  // Every outcome reaches the host on the main thread, also those the engine reports from its ACS queue.
  void waitForResult(HostCallback& host) {
    EXPECT_TRUE(platform::MainQueue::shared().runUntil([&] { return host.calls > 0; }, 20000ms));
    platform::MainQueue::shared().runUntil([] { return false; }, 300ms);
    EXPECT_EQ(host.calls, 1);
    EXPECT_TRUE(host.onMainThread);
  }

  json recorded(const std::string& suffix, std::size_t index = 0) {
    // Requests the kit sent without waiting for their answer may still be on their way: wait for the record.
    sandbox_->waitForRequests(suffix, index + 1, 5000ms);
    auto requests = sandbox_->requestsTo(suffix);
    return index < requests.size() ? requests[index].json : json();
  }

  // The first request, the card tokenization, as the kit must send it.
  static json expectedInitBody(const PLInput& input) {
    json body = input.toJson();
    body["paymentOption"]["card"]["threeD"] = {{"sdk", {{"appSdkInterface", "01"}, {"appSdkUIType", "05"}}}};
    body["deviceDetails"] = DeviceDetails::current().toDictionary();
    body["sourceApplication"] = "IOS_MOBILE_SDK_DIRECT";
    return body;
  }

  // The payment (or authorisation) request with the engine's "sdk" block, as the kit must send it after `init`.
  static json expectedPaymentBody(const PLInput& input, const json& init, const json& sdk) {
    json answerThreeD = init["paymentOption"]["card"]["threeD"];
    json expected = input.toJson();
    expected["deviceDetails"] = DeviceDetails::current().toDictionary();
    expected["sourceApplication"] = "IOS_MOBILE_SDK_DIRECT";
    expected["relatedTransactionId"] = init["transactionId"];
    expected["directoryServerId"] = answerThreeD["directoryServerId"];
    std::string keyText = answerThreeD["directoryServerPublicKey"];
    expected["directoryServerPublicKey"] = keyText.substr(keyText.find(':') + 1);
    expected["paymentOption"]["card"]["threeD"] = {
        {"platformType", "01"},
        {"methodCompletionInd", "U"},
        {"version", "2.1.0"},
        {"v2AdditionalParams", {{"appSdkInterface", "01"}, {"appSdkUIType", "05"}, {"challengeWindowSize", "05"}}},
        {"sdk", sdk}};
    return expected;
  }

  // The gateway operations the sandbox received, in order (ACS traffic left out), once `last` is recorded.
  std::vector<std::string> gatewayCalls(const std::string& last, std::size_t lastCount) {
    sandbox_->waitForRequests(last, lastCount, 5000ms);
    std::vector<std::string> out;
    for (const auto& r : sandbox_->requests()) {
      if (r.path.rfind("/zqv/", 0) == 0) out.push_back(r.path.substr(r.path.rfind('/') + 1));
    }
    return out;
  }

  std::vector<sandbox::AcsEvent> events(const std::string& kind) {
    std::vector<sandbox::AcsEvent> out;
    for (auto& e : sandbox_->acsEvents()) {
      if (e.kind == kind) out.push_back(e);
    }
    return out;
  }

  std::string violations() {
    std::string out;
    for (const auto& v : sandbox_->violations()) out += v.note + "; ";
    return out;
  }

  // A fresh kit and sandbox state, for each case of a loop.
  void restart() {
    TearDown();
    SetUp();
  }

  // The gateway's answer that started the challenge: the payment's, or the authorisation's.
  json answerThatChallenged(bool isPayment) {
    return log_->at(isPayment ? GatewayOperation::clientPayment : GatewayOperation::clientAuthorize3d);
  }

  // The kit sent the ACS exactly one EMV error message, with `code`.
  void expectErrorSentToAcs(const char* code) {
    sandbox_->waitForRequests("/acs/challenge", 2, 5000ms);
    auto sent = events("Erro-in");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].message["errorCode"], code);
  }

  // The busy flag is down and the kit takes the next payment.
  void expectNextPaymentAccepted() {
    EXPECT_FALSE(PeloraLinquo::isTransactionInProgress());
    HostCallback next;
    start("4111111111111111", true, next);
    waitForResult(next);
    ASSERT_TRUE(next.result());
    EXPECT_EQ(next.result()->result(), Result::approved) << next.result()->errorCode().value_or(0);
  }

  std::unique_ptr<AnswerLog> log_;
  std::shared_ptr<platform::ViewController> presenter_;
  std::shared_ptr<UserDouble> host_;
};

struct ChallengeCase {
  const char* card;
  ChallengeType type;
  UserAction action;
};

const ChallengeCase kEveryKind[] = {
    {"4000000000001000", ChallengeType::text, {UserAction::Kind::submit, "1234"}},
    {"4000000000001018", ChallengeType::singleSelect, {UserAction::Kind::choose, "phone"}},
    {"4000000000001026", ChallengeType::multiSelect, {UserAction::Kind::choose, "chk1,chk3"}},
    {"4000000000001034", ChallengeType::outOfBand, {UserAction::Kind::continueOob, ""}},
    {"4000000000001042", ChallengeType::html, {UserAction::Kind::html, "otp=1234"}},
};

TEST_F(NativeChallenge, PaymentForEveryChallengeKind) {
  for (const auto& c : kEveryKind) {
    SCOPED_TRACE(c.card);
    restart();
    answerEveryScreen(c.action);
    PLInput input = cardInput(c.card);
    HostCallback host;
    start(c.card, true, host);
    waitForResult(host);
    auto output = std::dynamic_pointer_cast<PLCreatePaymentOutput>(host.result());
    ASSERT_TRUE(output);
    ASSERT_EQ(host_->types().size(), 1u);
    EXPECT_EQ(host_->types()[0], c.type);
    EXPECT_GE(host_->dismissed(), 1);

    json init = log_->at(GatewayOperation::initPaymentWithCardTokenization);
    json challengeAnswer = log_->at(GatewayOperation::clientPayment, 0);
    json finalAnswer = log_->at(GatewayOperation::clientPayment, 1);
    EXPECT_EQ(challengeAnswer["transactionStatus"], "REDIRECT");
    EXPECT_EQ(sandbox_->challengeOutcome(challengeAnswer["paymentOption"]["card"]["threeD"]["acsTransID"]), "Y");

    EXPECT_EQ(output->result(), Result::approved) << output->errorDescription().value_or("");
    EXPECT_EQ(output->transactionId(), finalAnswer["transactionId"]);
    EXPECT_NE(output->transactionId(), challengeAnswer["transactionId"]);
    EXPECT_EQ(output->rawResult(), finalAnswer);
    EXPECT_EQ(output->last4Digits(), std::string(c.card).substr(12));
    EXPECT_EQ(output->isLiabilityOnIssuer(), true);
    EXPECT_FALSE(output->errorCode());
    EXPECT_FALSE(output->errorDescription());

    // Tokenization, the payment with the engine's data, the final payment.
    EXPECT_EQ(gatewayCalls("clientPayment.do", 2),
              (std::vector<std::string>{"initPaymentWithCardTokenization.do", "clientPayment.do", "clientPayment.do"}));
    EXPECT_EQ(recorded("initPaymentWithCardTokenization.do"), expectedInitBody(input));
    json payment = recorded("clientPayment.do", 0);
    json sdk = payment["paymentOption"]["card"]["threeD"]["sdk"];
    EXPECT_EQ(payment, expectedPaymentBody(input, init, sdk));
    EXPECT_EQ(sdk.size(), 9u);
    // The final payment repeats the payment without its 3-D Secure block, related to the challenged transaction.
    json expectedFinal = payment;
    expectedFinal["paymentOption"]["card"].erase("threeD");
    expectedFinal["relatedTransactionId"] = challengeAnswer["transactionId"];
    EXPECT_EQ(recorded("clientPayment.do", 1), expectedFinal);
    EXPECT_EQ(violations(), "");
    EXPECT_FALSE(PeloraLinquo::isTransactionInProgress());
  }
}

TEST_F(NativeChallenge, AuthenticationForEveryChallengeKind) {
  for (const auto& c : kEveryKind) {
    SCOPED_TRACE(c.card);
    restart();
    answerEveryScreen(c.action);
    PLInput input = cardInput(c.card);
    HostCallback host;
    start(c.card, false, host);
    waitForResult(host);
    auto output = std::dynamic_pointer_cast<PLAuthenticate3dOutput>(host.result());
    ASSERT_TRUE(output);
    ASSERT_EQ(host_->types().size(), 1u);
    EXPECT_EQ(host_->types()[0], c.type);

    json init = log_->at(GatewayOperation::initPaymentWithCardTokenization);
    json challengeAnswer = log_->at(GatewayOperation::clientAuthorize3d);
    json finalAnswer = log_->at(GatewayOperation::verify3d);
    json challengeThreeD = challengeAnswer["paymentOption"]["card"]["threeD"];

    EXPECT_EQ(output->result(), Result::approved) << output->errorDescription().value_or("");
    EXPECT_EQ(output->transactionId(), finalAnswer["transactionId"]);
    EXPECT_EQ(output->rawResult(), finalAnswer);
    EXPECT_EQ(output->eci(), "05");
    EXPECT_EQ(output->cavv(), "AAABBBCCCDDDEEEFFF000111222=");
    EXPECT_EQ(output->dsTransID(), challengeThreeD["dsTransID"]);
    EXPECT_EQ(output->isLiabilityOnIssuer(), true);
    EXPECT_EQ(output->last4Digits(), std::string(c.card).substr(12));
    // The verification answer has no temporary token: the card's, from the first answer, fills in.
    EXPECT_FALSE(finalAnswer.contains("ccTempToken"));
    EXPECT_EQ(output->ccTempToken(), init["paymentOption"]["card"]["ccTempToken"]);
    EXPECT_FALSE(output->errorCode());

    EXPECT_EQ(gatewayCalls("verify3d", 1),
              (std::vector<std::string>{"initPaymentWithCardTokenization.do", "clientAuthorize3d.do", "verify3d"}));
    json initBody = expectedInitBody(input);
    EXPECT_EQ(recorded("initPaymentWithCardTokenization.do"), initBody);
    json authorisation = recorded("clientAuthorize3d.do");
    json sdk = authorisation["paymentOption"]["card"]["threeD"]["sdk"];
    EXPECT_EQ(authorisation, expectedPaymentBody(input, init, sdk));
    // "verify3d" carries eight keys of the first request, the related transaction and the source tag.
    json expectedVerify = json::object();
    for (const char* key : {"clientRequestId", "sessionToken", "userTokenId", "merchantId", "merchantSiteId", "amount",
                            "currency", "paymentOption", "sourceApplication"}) {
      if (initBody.contains(key)) expectedVerify[key] = initBody[key];
    }
    expectedVerify["relatedTransactionId"] = challengeAnswer["transactionId"];
    EXPECT_EQ(recorded("verify3d"), expectedVerify);
    EXPECT_EQ(violations(), "");
    EXPECT_FALSE(PeloraLinquo::isTransactionInProgress());
  }
}

TEST_F(NativeChallenge, ResendThenTheRightCode) {
  useUser([](ChallengeType, const CRes&, int index) {
    return index == 0 ? UserAction{UserAction::Kind::resend, ""} : UserAction{UserAction::Kind::submit, "1234"};
  });
  HostCallback host;
  start("4000000000001000", true, host);
  waitForResult(host);
  ASSERT_TRUE(host.result());
  EXPECT_EQ(host.result()->result(), Result::approved);
  EXPECT_EQ(host_->shown(), 2);
  sandbox_->waitForRequests("/acs/challenge", 3, 5000ms);
  auto creqs = events("CReq");
  ASSERT_EQ(creqs.size(), 3u);
  EXPECT_EQ(creqs[1].message["resendChallenge"], "Y");
  EXPECT_EQ(gatewayCalls("clientPayment.do", 2).size(), 3u);
}

// The ACS declines after three wrong codes; the challenge still completes, and the final answer decides.
TEST_F(NativeChallenge, WrongCodesEndInTheGatewaysDecline) {
  for (bool isPayment : {true, false}) {
    SCOPED_TRACE(isPayment ? "payment" : "authentication");
    restart();
    answerEveryScreen({UserAction::Kind::submit, "0000"});
    HostCallback host;
    start("4000000000001000", isPayment, host);
    waitForResult(host);
    auto output = host.result();
    ASSERT_TRUE(output);
    EXPECT_EQ(host_->shown(), 3);
    json challengeAnswer = answerThatChallenged(isPayment);
    json finalAnswer = isPayment ? log_->at(GatewayOperation::clientPayment, 1) : log_->at(GatewayOperation::verify3d);
    EXPECT_EQ(sandbox_->challengeOutcome(challengeAnswer["paymentOption"]["card"]["threeD"]["acsTransID"]), "N");
    EXPECT_EQ(output->result(), Result::declined);
    EXPECT_EQ(output->errorCode(), -1);
    EXPECT_EQ(output->errorDescription(), "3-D Secure authentication failed");
    EXPECT_EQ(output->transactionId(), finalAnswer["transactionId"]);
    EXPECT_EQ(output->rawResult(), finalAnswer);
    EXPECT_EQ(output->isLiabilityOnIssuer(), std::nullopt);
    if (!isPayment) {
      auto authentication = std::dynamic_pointer_cast<PLAuthenticate3dOutput>(output);
      ASSERT_TRUE(authentication);
      EXPECT_EQ(authentication->eci(), "07");
    }
    EXPECT_EQ(gatewayCalls(isPayment ? "clientPayment.do" : "verify3d", isPayment ? 2 : 1).size(), 3u);
    EXPECT_EQ(violations(), "");
    expectNextPaymentAccepted();
  }
}

// Outcomes that end the operation without a final request: one callback with the payment answer as the raw result.
TEST_F(NativeChallenge, OutcomesWithoutAFinalRequest) {
  struct Case {
    const char* name;
    UserAction action;
    sandbox::AcsMisbehaviour fault;
    Result result;
    std::optional<std::int64_t> code;
    std::optional<std::string> description;  // nullopt: the ACS error message's own description
    const char* sentErrorCode;                // the EMV error message the kit sends the ACS, or nullptr
  } cases[] = {
      {"user cancels", {UserAction::Kind::cancel, ""}, {}, Result::cancelled, 10003, "User cancelled", nullptr},
      {"ACS error message",
       {UserAction::Kind::submit, "1234"},
       {sandbox::AcsFault::errorMessage, 0, "203", 15000ms},
       Result::error,
       203,
       std::nullopt,
       nullptr},
      {"ACS error message on the answer",
       {UserAction::Kind::submit, "1234"},
       {sandbox::AcsFault::errorMessage, 1, "305", 15000ms},
       Result::error,
       305,
       std::nullopt,
       nullptr},
      {"ACS error message 402",
       {UserAction::Kind::submit, "1234"},
       {sandbox::AcsFault::errorMessage, 0, "402", 15000ms},
       Result::error,
       10005,
       "TIMED_OUT",
       nullptr},
      {"CRes that fails decryption",
       {UserAction::Kind::submit, "1234"},
       {sandbox::AcsFault::badMac, 0, "203", 15000ms},
       Result::error,
       101,
       std::nullopt,
       "101"},
  };
  for (bool isPayment : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (isPayment ? " (payment)" : " (authentication)"));
      restart();
      sandbox_->setAcsMisbehaviour(c.fault);
      answerEveryScreen(c.action);
      HostCallback host;
      start("4000000000001000", isPayment, host);
      waitForResult(host);
      auto output = host.result();
      ASSERT_TRUE(output);
      if (isPayment) {
        EXPECT_TRUE(std::dynamic_pointer_cast<PLCreatePaymentOutput>(output));
      } else {
        EXPECT_TRUE(std::dynamic_pointer_cast<PLAuthenticate3dOutput>(output));
      }
      json challengeAnswer = answerThatChallenged(isPayment);
      EXPECT_EQ(output->result(), c.result);
      EXPECT_EQ(output->errorCode(), c.code);
      if (c.description) {
        EXPECT_EQ(output->errorDescription(), c.description);
      } else if (c.sentErrorCode) {
        EXPECT_TRUE(output->errorDescription() && !output->errorDescription()->empty());
      } else {
        auto sentByAcs = events("Erro-out");
        ASSERT_EQ(sentByAcs.size(), 1u);
        EXPECT_EQ(output->errorDescription(), sentByAcs[0].message["errorDescription"]);
      }
      EXPECT_EQ(output->transactionId(), challengeAnswer["transactionId"]);
      EXPECT_EQ(output->rawResult(), challengeAnswer);
      EXPECT_FALSE(output->isLiabilityOnIssuer());
      // No final request.
      EXPECT_EQ(sandbox_->requestsTo("clientPayment.do").size(), isPayment ? 1u : 0u);
      EXPECT_TRUE(sandbox_->requestsTo("verify3d").empty());
      auto sent = events("Erro-in");
      if (c.sentErrorCode) {
        sandbox_->waitForRequests("/acs/challenge", 2, 5000ms);
        sent = events("Erro-in");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].message["errorCode"], c.sentErrorCode);
      } else {
        EXPECT_TRUE(sent.empty());
      }
      expectNextPaymentAccepted();
    }
  }
}

// The final request fails at the gateway: the result is built from the payment answer, not from the failure.
TEST_F(NativeChallenge, FinalRequestFails) {
  for (bool isPayment : {true, false}) {
    SCOPED_TRACE(isPayment ? "payment" : "authentication");
    restart();
    const std::string finalOperation = isPayment ? "clientPayment.do" : "verify3d";
    // The challenge screen shows only after the payment answer: from then on the final request gets HTTP 500.
    useUser([this, finalOperation](ChallengeType, const CRes&, int) {
      sandbox_->setGatewayOverride(finalOperation, {500, "{}", "application/json", 0ms, 1});
      return UserAction{UserAction::Kind::submit, "1234"};
    });
    HostCallback host;
    start("4000000000001000", isPayment, host);
    waitForResult(host);
    auto output = host.result();
    ASSERT_TRUE(output);
    json challengeAnswer = answerThatChallenged(isPayment);
    EXPECT_EQ(output->result(), Result::error);
    EXPECT_EQ(output->errorCode(), 10002);
    EXPECT_EQ(output->errorDescription(), "Internal error");
    EXPECT_EQ(output->transactionId(), challengeAnswer["transactionId"]);
    EXPECT_EQ(output->rawResult(), challengeAnswer);
    EXPECT_EQ(gatewayCalls(finalOperation, isPayment ? 2 : 1).size(), 3u);
    sandbox_->clearGatewayOverrides();
    expectNextPaymentAccepted();
  }
}

TEST_F(NativeChallenge, CancelSendsTheCancelToTheAcs) {
  answerEveryScreen({UserAction::Kind::cancel, ""});
  HostCallback host;
  start("4000000000001018", true, host);
  waitForResult(host);
  sandbox_->waitForRequests("/acs/challenge", 2, 5000ms);
  auto creqs = events("CReq");
  ASSERT_EQ(creqs.size(), 2u);
  EXPECT_EQ(creqs[1].message["challengeCancel"], "01");
  EXPECT_EQ(violations(), "");
}

TEST_F(NativeChallenge, ChallengeTimeOut) {
  for (bool isPayment : {true, false}) {
    SCOPED_TRACE(isPayment ? "payment" : "authentication");
    restart();
    auto clock = std::make_shared<platform::ManualClock>();
    platform::setClock(clock);
    answerEveryScreen({UserAction::Kind::nothing, ""});
    HostCallback host;
    start("4000000000001000", isPayment, host);
    ASSERT_TRUE(platform::MainQueue::shared().runUntil([&] { return host_->shown() == 1; }, 20000ms));
    // Just short of the five minutes nothing happens.
    clock->advance(std::chrono::minutes(5) - std::chrono::seconds(1));
    platform::MainQueue::shared().runUntil([] { return false; }, 200ms);
    EXPECT_EQ(host.calls, 0);
    clock->advance(std::chrono::seconds(1));
    waitForResult(host);
    auto output = host.result();
    ASSERT_TRUE(output);
    json challengeAnswer = answerThatChallenged(isPayment);
    EXPECT_EQ(output->result(), Result::error);
    EXPECT_EQ(output->errorCode(), 10005);
    EXPECT_EQ(output->errorDescription(), "TIMED_OUT");
    EXPECT_EQ(output->transactionId(), challengeAnswer["transactionId"]);
    EXPECT_EQ(output->rawResult(), challengeAnswer);
    expectErrorSentToAcs("402");
    EXPECT_EQ(sandbox_->requestsTo("clientPayment.do").size(), isPayment ? 1u : 0u);
    EXPECT_TRUE(sandbox_->requestsTo("verify3d").empty());
    platform::setClock(nullptr);
    expectNextPaymentAccepted();
  }
}

TEST_F(NativeChallenge, AcsNotAnsweringWithinTheRequestTimeOut) {
  for (bool isPayment : {true, false}) {
    SCOPED_TRACE(isPayment ? "payment" : "authentication");
    restart();
    ThreeDSAPI::setRequestTimeoutForTesting(1000ms);
    sandbox_->setAcsMisbehaviour({sandbox::AcsFault::stall, 0, "203", 3000ms});
    answerEveryScreen({UserAction::Kind::submit, "1234"});
    HostCallback host;
    start("4000000000001000", isPayment, host);
    waitForResult(host);
    auto output = host.result();
    ASSERT_TRUE(output);
    json challengeAnswer = answerThatChallenged(isPayment);
    EXPECT_EQ(output->result(), Result::error);
    EXPECT_EQ(output->errorCode(), -1032);
    EXPECT_EQ(output->errorDescription(), "Timeout");
    EXPECT_EQ(output->transactionId(), challengeAnswer["transactionId"]);
    EXPECT_EQ(output->rawResult(), challengeAnswer);
    EXPECT_EQ(host_->shown(), 0);
    expectErrorSentToAcs("402");
    sandbox_->setAcsMisbehaviour({});
    expectNextPaymentAccepted();
  }
}

// The host moves to another gateway whose certificates come from another CA, in the same process (as a second suite
// starting its own sandbox does). The kit's one HTTPS client, kept since the first payment, trusts the new CA from
// the next request on, for the gateway and the ACS alike, and no longer the old one.
TEST_F(NativeChallenge, ChallengedPaymentsAgainstTwoSandboxesInOneProcess) {
  const ChallengeCase& c = kEveryKind[0];
  auto payChallenged = [&] {
    restart();
    answerEveryScreen(c.action);
    HostCallback host;
    start(c.card, true, host);
    waitForResult(host);
    ASSERT_TRUE(host.result());
    ASSERT_EQ(host.result()->result(), Result::approved)
        << host.result()->errorCode().value_or(0) << " " << host.result()->errorDescription().value_or("");
    json challengeAnswer = log_->at(GatewayOperation::clientPayment, 0);
    EXPECT_EQ(sandbox_->challengeOutcome(challengeAnswer["paymentOption"]["card"]["threeD"]["acsTransID"]), "Y");
    EXPECT_EQ(violations(), "");
  };
  {
    SCOPED_TRACE("first sandbox");
    payChallenged();
  }
  std::unique_ptr<sandbox::Sandbox> first = std::move(sandbox_);
  sandbox_ = sandbox::Sandbox::start();
  testsupport::pointKitAtSandbox(sandbox_->settings());
  {
    SCOPED_TRACE("second sandbox");
    payChallenged();
  }

  // Back to the first sandbox's gateway with the second's anchors: its CA is no longer trusted.
  first->clearRecords();
  restart();
  ASSERT_TRUE(PeloraLinquo::setGatewayHost(PeloraLinquo::Environment::integration, first->settings().gatewayUrl));
  HostCallback refused;
  start("4111111111111111", true, refused);
  waitForResult(refused);
  ASSERT_TRUE(refused.result());
  EXPECT_EQ(refused.result()->result(), Result::error);
  EXPECT_TRUE(first->requests().empty());
  first.reset();
  testsupport::pointKitAtSandbox(sandbox_->settings());
}

}  // namespace
}  // namespace pelora
