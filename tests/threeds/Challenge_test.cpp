// The challenge from doChallenge to the one outcome: the message loop against an in-test ACS (behind a fake HTTP
// client), the user double on the screens, EMV error messages, the time-out and local failures.
#include <gtest/gtest.h>

#include "ChallengeTestSupport.h"
#include "PeloraLinquoSDK/jose/DirectoryServerRootCertificates.h"
#include "PeloraLinquoSDK/threeds/ChallengeKeys.h"
#include "PeloraLinquoSDK/threeds/EngineConstants.h"
#include "PeloraLinquoSDK/threeds/PL3DSError.h"
#include "PeloraLinquoSDK/threeds/ThreeDSAPI.h"
#include "TestAcs.h"
#include "platform/testing/PlatformTesting.h"

namespace pelora {
namespace {

using nlohmann::json;
using testing::RecordingReceiver;
using testing::TestAcs;
using testing::TestPki;
using testing::UserAction;
using testing::UserDouble;
using namespace std::chrono_literals;

const char* kDs = "A000000999";
const char* kAcsUrl = "https://acs.test/challenge";
const char* kAcsTrans = "7c1e9b1a-2f3d-4e5f-9a8b-0c1d2e3f4a5b";
const char* kServerTrans = "5d2e8c7b-6a5f-4e3d-8c2b-1a0f9e8d7c6b";

// The table tests call TearDown and SetUp again for each row, so both must work repeatedly on one
// fixture object. Each round yields a new transaction with its counter back at 000, an empty
// receiver and an ACS with no recorded messages, so a row can count outcomes and requests from
// zero.
class ChallengeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::resetMainQueueForTesting();
    receiver = std::make_shared<RecordingReceiver>();
    acsHolder = std::make_unique<TestAcs>(kAcsUrl, kAcsTrans);
    // A test that never calls useUser has no host, so it must not read host->shown(). After a
    // repeated SetUp, useUser has to be called again.
    host.reset();
    // The root has to be in place before doChallenge, which throws when the signed content does
    // not chain to a root registered for kDs.
    DirectoryServerRootCertificates::set(kDs, {bytesOf(pki.rootDer())});
    // The lambda holds a bare pointer to the TestAcs, and the next SetUp destroys that object by
    // replacing acsHolder. TearDown must therefore have waited for the ACS queue first.
    http = std::make_shared<testing::FakeHttpClient>(
        [acs = acsHolder.get()](const platform::HttpRequest& r) { return acs->handle(r); });
    ThreeDSAPI::setHttpClientForTesting(http);
    ThreeDSAPI::setRequestTimeoutForTesting(10s);
    auto ui = std::make_shared<UiCustomization>();
    tx = Transaction::make(kDs, DSPublicKey{kDs, "key", DSPublicKey::Algorithm::ec}, "device-data", "APP-ID",
                           engine::kSdkReferenceNumber, "2.1.0", ui, ConfigParameters());
    // With this link a report can close the transaction. FirstOutcomeWins passes a receiver
    // without it, so that the transaction stays open after its first outcome.
    receiver->setTransaction(tx);
  }

  // The order matters. The transaction closes first, so work still queued reports nothing to the
  // receiver; then the main queue drains, the client closes and the ACS queue runs out. The second
  // drain takes whatever the ACS queue posted meanwhile. Only then are the global hooks removed,
  // since running work could still use them.
  void TearDown() override {
    if (tx) tx->close();
    platform::MainQueue::shared().runUntilIdle();
    http->close();
    testing::waitForAcsQueue();
    platform::MainQueue::shared().runUntilIdle();
    ChallengeScreenHost::setFactory(nullptr);
    ThreeDSAPI::setHttpClientForTesting(nullptr);
    DirectoryServerRootCertificates::reset();
    // Resetting the clock here rather than in the tests covers a test that a failed ASSERT leaves
    // early.
    platform::setClock(nullptr);
  }

  // Call this after SetUp and before doChallenge. The factory holds its own reference to the
  // double, which therefore lives on until the factory is replaced, even if `host` is reset. The
  // int given to `decide` is the index of the screen, 0 for the first.
  void useUser(std::function<UserAction(ChallengeType, const CRes&, int)> decide) {
    host = std::make_shared<UserDouble>(std::move(decide));
    auto h = host;
    ChallengeScreenHost::setFactory([h] { return h; });
  }

  // Needs a live transaction, because the ACS starts its side of the key agreement from the
  // transaction's ephemeral public key. The content is signed under `pki`, whose root SetUp
  // registered. The closing "-" comes back as threeDSRequestorAppURL in the first CReq.
  ChallengeParameters params(std::string acsUrl = "") {
    std::string signedContent = acs().start(pki, tx->sdkEphemeralPublicKey(), engine::kSdkReferenceNumber, acsUrl);
    return ChallengeParameters(kServerTrans, kAcsTrans, "ACS-REF", signedContent, "-");
  }

  // Runs the main loop until an outcome arrives, then a little longer to catch a second one.
  void runToOutcome(std::chrono::milliseconds limit = 5000ms) {
    // Running out of time is no failure here. It shows up in onlyOutcome, which then finds no
    // outcome instead of one.
    platform::MainQueue::shared().runUntil([this] { return receiver->count() > 0; }, limit);
    platform::MainQueue::shared().runUntil([] { return false; }, 150ms);
  }

  // Uses EXPECT because ASSERT can't be used in a function that returns a value. With no outcome
  // it returns a default one, so the caller's comparisons fail normally instead of front() being
  // called on an empty vector.
  RecordingReceiver::Outcome onlyOutcome() {
    auto all = receiver->outcomes();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? RecordingReceiver::Outcome{} : all.front();
  }

  // Created once per fixture object and kept over repeated SetUp calls, so one root serves every
  // row of a table test.
  TestPki pki;
  std::unique_ptr<TestAcs> acsHolder;
  TestAcs& acs() { return *acsHolder; }
  std::shared_ptr<testing::FakeHttpClient> http;
  std::shared_ptr<Transaction> tx;
  std::shared_ptr<RecordingReceiver> receiver;
  std::shared_ptr<UserDouble> host;
};

// Answers the first CReq with a screen of `uiType`, every later one with the final CRes.
TestAcs::Script oneScreenThenFinal(std::string uiType) {
  return [uiType](TestAcs& a, const json& creq) {
    // The counter tells the messages apart: "000" gets the screen, "001" and later get the final
    // CRes. A CReq without a counter would also count as a later one.
    bool first = creq.value("sdkCounterStoA", "") == "000";
    return a.jose(a.cresFor(creq, uiType, !first));
  };
}

TEST_F(ChallengeTest, FullChallengeForEveryUiType) {
  struct Case {
    const char* uiType;
    ChallengeType type;
    UserAction action;
    const char* answerField;
    json answer;
  } cases[] = {
      {"01", ChallengeType::text, {UserAction::Kind::submit, "123456"}, "challengeDataEntry", "123456"},
      {"02", ChallengeType::singleSelect, {UserAction::Kind::choose, "a"}, "challengeDataEntry", "a"},
      {"03", ChallengeType::multiSelect, {UserAction::Kind::choose, "a,b"}, "challengeDataEntry", "a,b"},
      {"04", ChallengeType::outOfBand, {UserAction::Kind::continueOob, ""}, "oobContinue", true},
      {"05", ChallengeType::html, {UserAction::Kind::html, "otp=123456"}, "challengeHTMLDataEntry", "otp=123456"},
  };
  // Pressed once or twice (a double press answers once: the second press finds the first CReq awaiting the ACS's
  // answer, or the challenge ended by it), the exchange is the same.
  for (int presses : {1, 2})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.uiType) + ", pressed " + std::to_string(presses) + " times");
      TearDown();
      SetUp();
      acs().setScript(oneScreenThenFinal(c.uiType));
      // The table row is const, so the number of presses is set on a copy.
      UserAction action = c.action;
      action.presses = presses;
      useUser([action](ChallengeType, const CRes&, int) { return action; });
      tx->doChallenge(params(), receiver, 5);
      EXPECT_EQ(Transaction::current(), tx);
      runToOutcome();

      auto outcome = onlyOutcome();
      EXPECT_EQ(outcome.kind, "completed");
      EXPECT_EQ(outcome.code, "Y");
      EXPECT_EQ(outcome.text, tx->sdkTransactionID());
      EXPECT_FALSE(outcome.onMainThread);  // the final CRes arrives on the ACS client's queue
      // ASSERT stops the test before the index below could read past an empty list.
      ASSERT_EQ(host->types().size(), 1u);
      EXPECT_EQ(host->types()[0], c.type);
      EXPECT_GE(host->dismissed(), 1);

      auto creqs = acs().creqs();
      ASSERT_EQ(creqs.size(), 2u);
      // The whole object is compared, so an extra field in the first CReq fails the test just as a
      // missing or altered one does.
      EXPECT_EQ(creqs[0], (json{{"threeDSServerTransID", kServerTrans},
                                {"acsTransID", kAcsTrans},
                                {"messageVersion", "2.1.0"},
                                {"sdkTransID", tx->sdkTransactionID()},
                                {"messageType", "CReq"},
                                {"challengeWindowSize", "05"},
                                {"sdkCounterStoA", "000"},
                                {"threeDSRequestorAppURL", "-"}}));
      EXPECT_EQ(creqs[1]["sdkCounterStoA"], "001");
      // The answer's field and JSON type depend on the screen: text and choices go to
      // challengeDataEntry as a string, with several choices joined by a comma, HTML form data
      // goes to its own field, and the out-of-band answer is the boolean true rather than a
      // string.
      EXPECT_EQ(creqs[1][c.answerField], c.answer);
      EXPECT_TRUE(acs().errorMessages().empty());
      for (const auto& r : http->requests()) {
        EXPECT_EQ(r.url, kAcsUrl);
        EXPECT_EQ(r.method, "POST");
      }
      EXPECT_EQ(http->requests()[0].headers.at(0).second, "application/jose; charset=utf-8");
    }
}

// A resend, then the code: pressed once or twice each, the same three CReqs (a double press asks once).
TEST_F(ChallengeTest, ResendThenSubmit) {
  for (int presses : {1, 2}) {
    SCOPED_TRACE(std::to_string(presses) + " presses");
    TearDown();
    SetUp();
    acs().setScript([](TestAcs& a, const json& creq) {
      std::string n = creq.value("sdkCounterStoA", "");
      // The ACS takes its time over the resend, so that a second press certainly comes before its answer.
      if (creq.contains("resendChallenge")) std::this_thread::sleep_for(100ms);
      // Traced: 000 gets the first screen, 001 is the resend and gets a screen again, 002 carries
      // the code and ends the challenge. If a double press sent a second resend, that message
      // would take 002 and finish the challenge without the code.
      return a.jose(a.cresFor(creq, "01", n == "002"));
    });
    useUser([presses](ChallengeType, const CRes&, int index) {
      // Index 0 is the screen that answers 000 and index 1 the one that follows the resend.
      return index == 0 ? UserAction{UserAction::Kind::resend, "", presses}
                        : UserAction{UserAction::Kind::submit, "9999", presses};
    });
    tx->doChallenge(params(), receiver, 5);
    runToOutcome();
    EXPECT_EQ(onlyOutcome().kind, "completed");
    auto creqs = acs().creqs();
    ASSERT_EQ(creqs.size(), 3u);
    EXPECT_EQ(creqs[1]["resendChallenge"], "Y");
    EXPECT_FALSE(creqs[1].contains("challengeDataEntry"));
    EXPECT_EQ(creqs[2]["challengeDataEntry"], "9999");
    EXPECT_EQ(creqs[2]["sdkCounterStoA"], "002");
    // Both non-final answers count as a shown screen. The final CRes shows none.
    EXPECT_EQ(host->shown(), 2);
  }
}

TEST_F(ChallengeTest, CancelReportsOnceOnTheMainThread) {
  acs().setScript([](TestAcs& a, const json& creq) {
    // The ACS answers the cancelling CReq with a final CRes of status "N". That answer must not
    // reach the receiver as a second outcome, which onlyOutcome would catch.
    json cres = a.cresFor(creq, "01", creq.contains("challengeCancel"));
    if (creq.contains("challengeCancel")) cres["transStatus"] = "N";
    return a.jose(cres);
  });
  useUser([](ChallengeType, const CRes&, int) { return UserAction{UserAction::Kind::cancel, ""}; });
  tx->doChallenge(params(), receiver, 5);
  runToOutcome();
  auto outcome = onlyOutcome();
  EXPECT_EQ(outcome.kind, "cancelled");
  EXPECT_TRUE(outcome.onMainThread);
  auto creqs = acs().creqs();
  // The second CReq has to be the cancellation, with the counter moved on from 000 to 001.
  ASSERT_GE(creqs.size(), 2u);
  EXPECT_EQ(creqs[1]["challengeCancel"], "01");
  EXPECT_EQ(creqs[1]["sdkCounterStoA"], "001");
}

// One wrong answer to the first CReq and what must follow from it. A null sentErrorCode means that
// the engine must send the ACS no error message, rather than that the code is left unchecked.
struct FaultCase {
  const char* name;
  std::function<platform::HttpResponse(TestAcs&, const json&)> answer;
  const char* kind;           // outcome
  const char* code;           // outcome code
  const char* sentErrorCode;  // error message the engine sends to the ACS, or nullptr
};

TEST_F(ChallengeTest, AcsFaults) {
  const FaultCase cases[] = {
      {"ACS error message",
       [](TestAcs&, const json& creq) {
         // The body is read as an EMV error message in spite of the HTTP status 500, and its
         // errorCode "203" becomes the outcome's code. An error message from the ACS is not
         // answered with another one.
         platform::HttpResponse r;
         r.status = 500;
         r.headers = {{"Content-Type", "application/json"}};
         r.body = json{{"errorComponent", "A"},
                       {"errorCode", "203"},
                       {"errorDescription", "Bad element"},
                       {"errorDetail", "challengeWindowSize"},
                       {"messageType", "Erro"},
                       {"messageVersion", "2.1.0"},
                       {"acsTransID", creq.value("acsTransID", "")}}
                      .dump();
         return r;
       },
       "protocolError", "203", nullptr},
      {"ACS error 402 counts as the time-out",
       [](TestAcs&, const json&) {
         // The code alone moves this message from protocolError to timedout, and the outcome then
         // carries an empty code.
         platform::HttpResponse r;
         r.status = 200;
         r.headers = {{"Content-Type", "application/json; charset=utf-8"}};
         r.body = json{{"errorComponent", "A"},
                       {"errorCode", "402"},
                       {"errorDescription", "Transaction timed-out."},
                       {"errorDetail", "ACS time-out"},
                       {"messageType", "Erro"},
                       {"messageVersion", "2.1.0"}}
                      .dump();
         return r;
       },
       "timedout", "", nullptr},
      {"non-JOSE answer",
       [](TestAcs&, const json&) {
         platform::HttpResponse r;
         r.status = 200;
         r.headers = {{"Content-Type", "text/html"}};
         r.body = "<html>maintenance</html>";
         return r;
       },
       "protocolError", "101", "101"},
      {"answer without content type",
       [](TestAcs& a, const json& creq) {
         // The body is the same good CRes that other tests accept. Only its headers are gone, so
         // the refusal must come from the missing content type.
         auto r = a.jose(a.cresFor(creq, "01", false));
         r.headers.clear();
         return r;
       },
       "protocolError", "101", "101"},
      {"CRes that fails decryption",
       [](TestAcs& a, const json& creq) {
         // A second ACS, started with a fixed public key instead of the transaction's, derives a
         // different content key. The result is well-formed JOSE around a valid CRes, and only the
         // decryption can fail.
         TestAcs other(kAcsUrl, kAcsTrans);
         TestPki otherPki;
         other.start(
             otherPki,
             R"({"kty":"EC","crv":"P-256","x":"f83OJ3D2xF1Bg8vub9tLe1gHMzV76e8Tus9uPHvRVEU","y":"x_FEzRu9m36HLN_tue659LNpXW6pCyStikYjKIWI5a0"})",
             "ref");
         return other.jose(a.cresFor(creq, "01", false));
       },
       "protocolError", "101", "101"},
      {"CRes whose JSON is not a CRes",
       [](TestAcs& a, const json& creq) {
         // This one decrypts, but a number stands where the format wants a string, so the message
         // can't be read as a CRes and gives 101. The next row is readable and fails on the value
         // of a field, which gives 102.
         json cres = a.cresFor(creq, "01", false);
         cres["acsUiType"] = 1;
         return a.jose(cres);
       },
       "protocolError", "101", "101"},
      {"invalid CRes",
       [](TestAcs& a, const json& creq) {
         json cres = a.cresFor(creq, "01", false);
         cres["messageVersion"] = "2.2.0";
         return a.jose(cres);
       },
       "protocolError", "102", "102"},
      {"ACS not answering in time",
       [](TestAcs&, const json&) {
         // A transport time-out has two faces: the app gets a runtimeError with -1032, while the
         // ACS is sent the EMV code 402.
         platform::HttpResponse r;
         r.error = platform::TransportError::timedOut;
         r.errorMessage = "Operation timed out";
         return r;
       },
       "runtimeError", "-1032", "402"},
      {"answer without a screen kind the kit knows",
       [](TestAcs& a, const json& creq) {
         // This CRes gets through the checks and fails only when a screen has to be chosen. That
         // is a local failure, so no error message goes out.
         json cres = a.cresFor(creq, "+5", false);  // passes the format check as the number 5
         cres["acsHTML"] = "PGh0bWw-";
         return a.jose(cres);
       },
       "runtimeError", "-1012", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // The script keeps its own copy of the function, because the ACS that holds the script
    // outlives `cases`: the last TearDown runs after the test body has returned.
    auto answer = c.answer;
    acs().setScript([answer](TestAcs& a, const json& creq) { return answer(a, creq); });
    useUser([](ChallengeType, const CRes&, int) { return UserAction{UserAction::Kind::nothing, ""}; });
    tx->doChallenge(params(), receiver, 5);
    runToOutcome();
    auto outcome = onlyOutcome();
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.code, c.code);
    auto sent = acs().errorMessages();
    if (c.sentErrorCode) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0]["errorCode"], c.sentErrorCode);
      EXPECT_EQ(sent[0]["messageType"], "Erro");
      EXPECT_EQ(sent[0]["errorComponent"], "C");
      EXPECT_EQ(sent[0]["errorMessageType"], "CRes");
      EXPECT_FALSE(sent[0].contains("dsTransID"));
    } else {
      EXPECT_TRUE(sent.empty());
    }
    // Each fault hits the first answer, so no screen may have appeared. The user double is
    // installed only so that this count can be read.
    EXPECT_EQ(host->shown(), 0);
  }
}

TEST_F(ChallengeTest, RequestTimeOutSendsThe402Texts) {
  acs().setScript([](TestAcs&, const json&) {
    platform::HttpResponse r;
    r.error = platform::TransportError::timedOut;
    return r;
  });
  // No user double is needed, since no CRes ever arrives to ask for a screen.
  tx->doChallenge(params(), receiver, 5);
  runToOutcome();
  auto outcome = onlyOutcome();
  EXPECT_EQ(outcome.text, "Timeout");
  auto sent = acs().errorMessages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["errorDescription"], "Transaction timed-out.");
  // The detail differs from the one sent when the whole challenge times out, which ends at "for
  // the transaction." ChallengeTimeOutWhileTheUserNeverAnswers compares that other text.
  EXPECT_EQ(sent[0]["errorDetail"], "Timeout expiry reached for the transaction as defined in Section 5.5.");
  EXPECT_EQ(sent[0]["sdkTransID"], tx->sdkTransactionID());
}

// Tells a waiting exchange to try again once the clock has moved past its window, as a device that stayed offline.
class OfflineThroughTheWindow : public platform::Connectivity {
 public:
  explicit OfflineThroughTheWindow(std::shared_ptr<platform::ManualClock> clock) : clock_(std::move(clock)) {}
  void whenReachable(std::function<void()> ready) override {
    // SetUp sets the request time-out to 10 s, so 11 s puts the retry just past it. The clock
    // moves before `ready` is posted, so the retry already sees the later time.
    clock_->advance(11s);
    // Posting to a queue of its own keeps `ready` from running inside the call that the exchange
    // is still making.
    queue_.post(std::move(ready));
  }

 private:
  std::shared_ptr<platform::ManualClock> clock_;
  platform::SerialQueue queue_{"offline"};
};

// Only a time-out is reported as one: an ACS that can't be reached, a failed TLS handshake or an answer refused for
// its size ends the challenge with the runtime error saying so, and no EMV message (least of all 402) is sent.
TEST_F(ChallengeTest, TransportFailuresOtherThanATimeOutSayWhatFailed) {
  // The expected text has three parts: a fixed prefix, the kind of transport error and the
  // client's own message. For the tls row these are "Challenge message exchange failed: ", "TLS
  // failure: " and "SSL certificate problem".
  struct Case {
    const char* name;
    platform::TransportError error;
    const char* message;
    const char* text;
  } cases[] = {
      {"answer over the size cap", platform::TransportError::other, "response body exceeds the size limit",
       "Challenge message exchange failed: transport failure: response body exceeds the size limit"},
      {"TLS failure", platform::TransportError::tls, "SSL certificate problem",
       "Challenge message exchange failed: TLS failure: SSL certificate problem"},
      {"connection refused, offline through the window", platform::TransportError::offline,
       "Failed to connect to acs.test port 443: Connection refused",
       "Challenge message exchange failed: offline: Failed to connect to acs.test port 443: Connection refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    auto clock = std::make_shared<platform::ManualClock>();
    std::shared_ptr<OfflineThroughTheWindow> connectivity;
    // Only the offline row waits for the network, so only it needs the manual clock and the
    // connectivity double. They are installed after SetUp because TearDown puts the real clock
    // back.
    if (c.error == platform::TransportError::offline) {
      platform::setClock(clock);
      connectivity = std::make_shared<OfflineThroughTheWindow>(clock);
      ThreeDSAPI::setConnectivityForTesting(connectivity);
    }
    acs().setScript([&c](TestAcs&, const json&) {
      platform::HttpResponse r;
      r.error = c.error;
      r.errorMessage = c.message;
      return r;
    });
    tx->doChallenge(params(), receiver, 5);
    runToOutcome();
    auto outcome = onlyOutcome();
    EXPECT_EQ(outcome.kind, "runtimeError");
    EXPECT_EQ(outcome.code, "-1032");
    EXPECT_EQ(outcome.text, c.text);
    EXPECT_TRUE(acs().errorMessages().empty());
    // TearDown does not reset the connectivity, so each round does it here, or the double would
    // leak into the next one.
    ThreeDSAPI::setConnectivityForTesting(nullptr);
  }
}

TEST_F(ChallengeTest, RepeatedAcsCounterSends302) {
  acs().setScript([](TestAcs& a, const json& creq) {
    json cres = a.cresFor(creq, "01", false);
    // The first "007" is accepted, so a counter need not start at 000, and the screen appears. The
    // submitted "1" brings a second CRes, again with "007", and only that repeat is refused with
    // 302. Hence one screen and one error message.
    cres["acsCounterAtoS"] = "007";  // the same counter on every CRes
    return a.jose(cres);
  });
  useUser([](ChallengeType, const CRes&, int) { return UserAction{UserAction::Kind::submit, "1"}; });
  tx->doChallenge(params(), receiver, 5);
  runToOutcome();
  auto outcome = onlyOutcome();
  EXPECT_EQ(outcome.kind, "protocolError");
  EXPECT_EQ(outcome.code, "302");
  auto sent = acs().errorMessages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["errorCode"], "302");
  EXPECT_EQ(host->shown(), 1);
}

TEST_F(ChallengeTest, ChallengeTimeOutWhileTheUserNeverAnswers) {
  auto clock = std::make_shared<platform::ManualClock>();
  // Set before doChallenge, so that the five minutes are measured on the manual clock from their
  // start.
  platform::setClock(clock);
  acs().setScript(oneScreenThenFinal("01"));
  useUser([](ChallengeType, const CRes&, int) { return UserAction{UserAction::Kind::nothing, ""}; });
  tx->doChallenge(params(), receiver, 5);
  // The screen must be up before the clock moves. Otherwise the jump would also run past the 10 s
  // allowed for the first request, and a different time-out would be tested.
  platform::MainQueue::shared().runUntil([this] { return host->shown() == 1; }, 5000ms);
  ASSERT_EQ(host->shown(), 1);
  // Tests both sides of the limit: at 4:59 nothing may be reported, and one more second makes the
  // full 5:00 and ends the challenge.
  clock->advance(std::chrono::minutes(4) + std::chrono::seconds(59));
  // Gives a time-out that fires too early real time to reach the receiver before the count is
  // checked.
  platform::MainQueue::shared().runUntil([] { return false; }, 100ms);
  EXPECT_EQ(receiver->count(), 0u);
  clock->advance(std::chrono::seconds(1));
  runToOutcome();
  auto outcome = onlyOutcome();
  EXPECT_EQ(outcome.kind, "timedout");
  EXPECT_FALSE(outcome.onMainThread);  // after the ACS answered the 402
  auto sent = acs().errorMessages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["errorCode"], "402");
  EXPECT_EQ(sent[0]["errorDescription"], "Transaction timed-out.");
  EXPECT_EQ(sent[0]["errorDetail"], "Timeout expiry reached for the transaction.");
  EXPECT_GE(host->dismissed(), 1);
}

TEST_F(ChallengeTest, LocalFailureBeforeTheFirstCReqEndsAtOnce) {
  struct Case {
    const char* name;
    std::string acsUrl;
  } cases[] = {{"plain http ACS address", "http://acs.test/challenge"},
               {"not an address", "acs.test"},
               {"file address", "file:///etc/passwd"}};
  // The signed content is properly signed in each row and only the address inside it is unusable.
  // The failure therefore goes to the receiver, whereas bad arguments make doChallenge throw.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    acs().setScript(oneScreenThenFinal("01"));
    tx->doChallenge(params(c.acsUrl), receiver, 5);
    auto outcome = onlyOutcome();  // reported before doChallenge returned
    EXPECT_EQ(outcome.kind, "runtimeError");
    EXPECT_EQ(outcome.code, "-1032");
    EXPECT_EQ(outcome.text, "ASC URL is missing or incorrect");
    EXPECT_TRUE(outcome.onMainThread);
    // An unusable address must be noticed before anything is sent, including an error message, as
    // there is nowhere to send one.
    EXPECT_TRUE(http->requests().empty());
  }
}

// The rows also fix the order of the checks, since several break more than one rule. Row two lacks
// both the reference number and the ACS transaction ID, and the reference number is named; row
// three names the signed content before the missing ACS transaction ID. The time-out of 4 is
// reported although "x" is no valid signed content. The last two rows use "=" and "+", which the
// unpadded base64url of a JWS does not allow.
TEST_F(ChallengeTest, ChallengeParameterChecks) {
  struct Case {
    ChallengeParameters p;
    int64_t timeOut;
    const char* reason;
  } cases[] = {
      {{"", "", "", "", ""}, 5, "challengeParameters.get3DSServerTransactionID() cannot be null"},
      {{"s", "", "", "x", ""}, 5, "challengeParameters.getAcsRefNumber() cannot be null"},
      {{"s", "", "r", "", ""}, 5, "challengeParameters.getAcsSignedContent() cannot be null"},
      {{"s", "", "r", "x", ""}, 5, "challengeParameters.getAcsTransactionID() cannot be null"},
      {{"s", "a", "r", "x", ""}, 4, "timeOut must be at least 5 minutes"},
      {{"s", "a", "r", "abc=.def", ""}, 5, "ACS Signed Content is invalid (Code 2)"},
      {{"s", "a", "r", "ab+c.def", ""}, 5, "ACS Signed Content is invalid (Code 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    try {
      // All rows use the same transaction, so a refused call must leave it able to take the next
      // one.
      tx->doChallenge(c.p, receiver, c.timeOut);
      ADD_FAILURE() << "no error";
    } catch (const PL3DSError& e) {
      EXPECT_EQ(e.reason(), c.reason);
    }
  }
  // Bad arguments are only thrown. If they were reported to the receiver as well, the app would
  // handle the same failure twice.
  EXPECT_EQ(receiver->count(), 0u);
}

TEST_F(ChallengeTest, SignedContentMustChainToTheDirectoryServerRoot) {
  // Replaces the registered root with that of an unrelated PKI, while params() goes on signing
  // under `pki`. The second half removes the root altogether, and a missing root must refuse the
  // content just as a wrong one does.
  DirectoryServerRootCertificates::set(kDs, {bytesOf(TestPki().rootDer())});
  EXPECT_ANY_THROW(tx->doChallenge(params(), receiver, 5));
  DirectoryServerRootCertificates::reset();
  EXPECT_ANY_THROW(tx->doChallenge(params(), receiver, 5));
  EXPECT_TRUE(http->requests().empty());
}

TEST_F(ChallengeTest, CloseDropsTheKeysAndSilencesLaterOutcomes) {
  acs().setScript(oneScreenThenFinal("01"));
  useUser([](ChallengeType, const CRes&, int) { return UserAction{UserAction::Kind::nothing, ""}; });
  tx->doChallenge(params(), receiver, 5);
  platform::MainQueue::shared().runUntil([this] { return host->shown() == 1; }, 5000ms);
  // Taken before close(), after which challengeKeys() returns null. Holding the object shows that
  // the keys inside it are erased, not merely that the transaction lets go of it.
  auto keys = tx->challengeKeys();
  ASSERT_TRUE(keys);
  EXPECT_TRUE(keys->cek().has_value());
  tx->close();
  EXPECT_FALSE(keys->cek().has_value());
  EXPECT_FALSE(keys->sdkPrivateKey().has_value());
  EXPECT_EQ(tx->challengeKeys(), nullptr);
  EXPECT_EQ(tx->challengeExecutor(), nullptr);
  // Reports that arrive after close(), and a second close(), must be harmless. TearDown depends on
  // this too, as it closes the transaction once more.
  tx->completed("x", "Y");
  tx->cancelled();
  tx->close();
  platform::MainQueue::shared().runUntilIdle();
  EXPECT_EQ(receiver->count(), 0u);
}

TEST_F(ChallengeTest, FirstOutcomeWins) {
  acs().setScript(oneScreenThenFinal("01"));
  useUser([](ChallengeType, const CRes&, int) { return UserAction{UserAction::Kind::nothing, ""}; });
  auto quiet = std::make_shared<RecordingReceiver>();  // does not close, so every later report reaches the rule
  tx->doChallenge(params(), quiet, 5);
  platform::MainQueue::shared().runUntil([this] { return host->shown() == 1; }, 5000ms);
  std::vector<std::thread> threads;
  // Four threads report completed (odd i) and four a runtime error (even i), so outcomes of
  // different kinds race for the single report. Which one wins is left open; only the count is
  // checked.
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([this, i] {
      if (i % 2)
        tx->completed("s", "Y");
      else
        tx->runtimeError("-1032", "Timeout");
    });
  }
  for (auto& t : threads) t.join();
  // A report made after the race is settled must be dropped as well, here one of a third kind.
  tx->cancelled();
  EXPECT_EQ(quiet->count(), 1u);
}

TEST_F(ChallengeTest, CReqCounterAndFields) {
  // Made before doChallenge, so the values that come from ChallengeParameters are still missing:
  // the server transaction ID is empty and the app URL absent.
  CReq first = tx->createCReq();
  EXPECT_EQ(first.sdkCounterStoA, "000");
  EXPECT_EQ(first.threeDSServerTransID, "");
  EXPECT_FALSE(first.threeDSRequestorAppURL.has_value());
  // Uses up 001 to 999. The next CReq then shows that the counter is padded to at least three
  // digits but neither wraps nor is cut off.
  for (int i = 1; i < 1000; ++i) tx->createCReq();
  EXPECT_EQ(tx->createCReq().sdkCounterStoA, "1000");
  auto error = tx->createErrorMessage();
  // Unlike the CReq, which carries an empty server transaction ID, the error message leaves the
  // field out.
  EXPECT_FALSE(error->threeDSServerTransID.has_value());
  EXPECT_EQ(error->sdkTransID, tx->sdkTransactionID());
  EXPECT_EQ(error->messageType, "Erro");
}

TEST_F(ChallengeTest, AuthenticationRequestParameters) {
  auto a = tx->getAuthenticationRequestParameters();
  // Repeated calls must agree, as the key and transaction ID sent for authentication have to match
  // those used later in the challenge.
  EXPECT_EQ(a, tx->getAuthenticationRequestParameters());
  json key = json::parse(a.sdkEphemeralPublicKey);
  // An EC public key in JWK form has kty, crv, x and y. Exactly four members means that the
  // private part "d" is not in it.
  EXPECT_EQ(key.size(), 4u);
  EXPECT_EQ(key["kty"], "EC");
  EXPECT_EQ(key["crv"], "P-256");
  EXPECT_EQ(a.messageVersion, "2.1.0");
  EXPECT_EQ(a.sdkReferenceNumber, engine::kSdkReferenceNumber);
  EXPECT_EQ(a.sdkTransactionID.size(), 36u);
  EXPECT_EQ(a.sdkTransactionID, tx->sdkTransactionID());
  // The ID must be upper case throughout. The cast is needed because std::islower is undefined for
  // negative char values.
  for (char ch : a.sdkTransactionID) EXPECT_FALSE(std::islower(static_cast<unsigned char>(ch)));
}

}  // namespace
}  // namespace pelora
