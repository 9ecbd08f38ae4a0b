// The engine against the sandbox's directory server and ACS over HTTPS on 127.0.0.1: device data decrypted by the
// DS, a full challenge of every kind answered through the user double, and the ACS's faults, each with the EMV error
// message and the one outcome they must produce.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "../../threeds/ChallengeTestSupport.h"
#include "PeloraLinquoSDK/jose/DirectoryServerRootCertificates.h"
#include "PeloraLinquoSDK/threeds/ThreeDS2Service.h"
#include "PeloraLinquoSDK/threeds/ThreeDSAPI.h"
#include "sandbox/Sandbox.h"
#include "platform/testing/PlatformTesting.h"

namespace pelora {
namespace {

using nlohmann::json;
using testing::RecordingReceiver;
using testing::UserAction;
using testing::UserDouble;
using namespace std::chrono_literals;

// Depth-first search: a match at the current level wins before nested values are tried, so
// {"a":{"k":1},"k":2} yields 2 for "k". The result points into `j`, so `j` must outlive it;
// nullptr means the key occurs nowhere.
const json* findKey(const json& j, const std::string& key) {
  if (j.is_object()) {
    if (auto it = j.find(key); it != j.end()) return &*it;
    for (const auto& [k, v] : j.items()) {
      if (const json* found = findKey(v, key)) return found;
    }
  } else if (j.is_array()) {
    for (const auto& v : j) {
      if (const json* found = findKey(v, key)) return found;
    }
  }
  return nullptr;
}

// An absent key and a value that is not a string both read as "". Only the first match counts: if
// that one is a number, no later string under the same key is looked for.
std::string text(const json& j, const std::string& key) {
  const json* v = findKey(j, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// The sandbox and the HTTP client serve the whole suite, while the other members belong to one
// payment. Tests that loop over cases call TearDown and SetUp themselves between payments, so both
// must be repeatable within a single test and TearDown must cope with no transaction having been
// created.
class EngineSandboxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Ownership passes to the static raw pointer until TearDownTestSuite deletes it. The sandbox
    // has to start first because the trust anchor path comes from its settings.
    sandbox = sandbox::Sandbox::start().release();
    platform::NetSettings::setExtraTrustAnchorsFile(sandbox->settings().trustAnchorPemPath);
    http = new std::shared_ptr<platform::HttpClient>(platform::makeCurlHttpClient());
  }
  static void TearDownTestSuite() {
    // The client goes before the server it talks to.
    delete http;
    delete sandbox;
    platform::NetSettings::setExtraTrustAnchorsFile("");
  }

  void SetUp() override {
    platform::resetMainQueueForTesting();
    sandbox->setAcsMisbehaviour({});
    sandbox->clearRecords();
    // Set again for each test because a test may shorten it, and the value would otherwise carry
    // over to the next one.
    ThreeDSAPI::setRequestTimeoutForTesting(10s);
    for (const auto& ds : sandbox->settings().directoryServers) {
      DirectoryServerRootCertificates::set(ds.id, {bytesOf(ds.rootCertificateDer)});
    }
    receiver = std::make_shared<RecordingReceiver>();
    service = std::make_unique<ThreeDS2Service>();
    // Stays null until useUser is called, so a test that reads `host` must call useUser first.
    host.reset();
  }

  void TearDown() override {
    // Closing comes before the queue is drained, so work that the close puts on the main queue
    // runs here and not in the next payment. The null check covers a TearDown called before any
    // payment was started.
    if (tx) tx->close();
    tx.reset();
    platform::MainQueue::shared().runUntilIdle();
    ChallengeScreenHost::setFactory(nullptr);
    DirectoryServerRootCertificates::reset();
    platform::setClock(nullptr);
  }

  // Blocks the calling thread without running the main queue, so the completion has to arrive on
  // another thread. A transport error or 20 seconds without an answer gives a null json, and a
  // body that is not JSON gives a discarded value instead of an exception. The HTTP status is not
  // looked at.
  json post(const std::string& operation, const json& body) {
    platform::HttpRequest request;
    request.url = sandbox->settings().apiBaseUrl + operation;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = body.dump();
    // Shared with the completion, so an answer that comes after the wait has given up still writes
    // to live memory and not to a finished stack frame.
    auto state = std::make_shared<std::pair<std::mutex, std::optional<platform::HttpResponse>>>();
    auto cv = std::make_shared<std::condition_variable>();
    (*http)->send(request, [state, cv](platform::HttpResponse r) {
      std::lock_guard<std::mutex> lock(state->first);
      state->second = std::move(r);
      cv->notify_all();
    });
    std::unique_lock<std::mutex> lock(state->first);
    // The predicate also covers an answer that arrived before the wait began, whose notification
    // nobody heard.
    cv->wait_for(lock, 20s, [&] { return state->second.has_value(); });
    if (!state->second || state->second->error != platform::TransportError::none) return json();
    return json::parse(state->second->body, nullptr, false);
  }

  // What the payment flow does up to the native challenge: the card's DS, the engine's transaction, the payment
  // request with the "sdk" block. Returns the gateway's answer.
  json startPayment(const std::string& cardNumber) {
    json init = post("vremlo/initPaymentWithCardTokenization.do",
                     {{"sessionToken", "S-engine"}, {"paymentOption", {{"card", {{"cardNumber", cardNumber}}}}}});
    std::string dsId = text(init, "directoryServerId");
    std::string keyText = text(init, "directoryServerPublicKey");
    // Drops everything up to the first colon, so "ab:XYZ" becomes "XYZ". Without a colon, find
    // returns npos, npos + 1 wraps to 0 and the text stays whole.
    keyText = keyText.substr(keyText.find(':') + 1);
    ConfigParameters config;
    config.addParam(configGroupDS, configParamID, dsId);
    config.addParam(configGroupDS, configParamKey, keyText);
    config.addParam(configGroupDS, configParamAlg, "rsa");
    auto ui = std::make_shared<UiCustomization>();
    ui->toolbarCustomization = std::make_shared<ToolbarCustomization>();
    service->initialize(config, std::nullopt, ui);
    // Kept in the fixture because the caller runs the challenge on this same transaction, and the
    // device data sent below comes from it too.
    tx = service->createTransaction(dsId, "2.1.0");
    receiver->setTransaction(tx);
    auto p = tx->getAuthenticationRequestParameters();
    json sdk = {{"transID", p.sdkTransactionID}, {"encData", p.deviceData},
                {"ephemPubKey", p.sdkEphemeralPublicKey}, {"referenceNumber", p.sdkReferenceNumber},
                {"appID", p.sdkAppID}, {"messageVersion", p.messageVersion}};
    // The session token and the related transaction ID tie this request to the first one. The
    // doubled braces matter: {{"card", x}} builds an object with one key, whereas {"card", x}
    // would build an array of two elements.
    return post("clientPayment.do",
                {{"sessionToken", "S-engine"},
                 {"relatedTransactionId", text(init, "transactionId")},
                 {"paymentOption", {{"card", {{"cardNumber", cardNumber}, {"threeD", {{"sdk", sdk}}}}}}}});
  }

  // The fields are found at whatever depth the answer holds them. A missing one becomes "" and
  // does not fail here, so a test that depends on it has to check the answer first.
  ChallengeParameters challengeParameters(const json& answer) {
    return ChallengeParameters(text(answer, "dsTransID"), text(answer, "acsTransID"), "-",
                               text(answer, "acsSignedContent"), "-");
  }

  // Must run before doChallenge, so that the challenge finds this factory. The lambda holds its
  // own reference to the double, which hands the same object to each call and keeps it alive even
  // if `host` is reset.
  void useUser(std::function<UserAction(ChallengeType, const CRes&, int)> decide) {
    host = std::make_shared<UserDouble>(std::move(decide));
    auto h = host;
    ChallengeScreenHost::setFactory([h] { return h; });
  }

  // Waits for the first outcome, then keeps the queue running for another 300 ms so that a wrong
  // second outcome has time to arrive. Reaching the limit is not reported here; onlyOutcome then
  // fails with a count of 0.
  void runToOutcome(std::chrono::milliseconds limit = 15000ms) {
    platform::MainQueue::shared().runUntil([this] { return receiver->count() > 0; }, limit);
    platform::MainQueue::shared().runUntil([] { return false; }, 300ms);
  }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The blank
  // outcome avoids calling front() on an empty list.
  RecordingReceiver::Outcome onlyOutcome() {
    auto all = receiver->outcomes();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? RecordingReceiver::Outcome{} : all.front();
  }

  std::vector<sandbox::AcsEvent> events(const std::string& kind) {
    std::vector<sandbox::AcsEvent> out;
    for (auto& e : sandbox->acsEvents()) {
      if (e.kind == kind) out.push_back(e);
    }
    return out;
  }

  // Joined into one string so that comparing it with "" prints the notes themselves on failure.
  std::string violations() {
    std::string out;
    for (const auto& v : sandbox->violations()) out += v.note + "; ";
    return out;
  }

  static sandbox::Sandbox* sandbox;
  static std::shared_ptr<platform::HttpClient>* http;
  std::unique_ptr<ThreeDS2Service> service;
  std::shared_ptr<Transaction> tx;
  std::shared_ptr<RecordingReceiver> receiver;
  std::shared_ptr<UserDouble> host;
};

sandbox::Sandbox* EngineSandboxTest::sandbox = nullptr;
std::shared_ptr<platform::HttpClient>* EngineSandboxTest::http = nullptr;

TEST_F(EngineSandboxTest, DirectoryServerDecryptsTheDeviceData) {
  for (const char* card : {"4000000000000036", "4000000000000044"}) {  // EC key, then RSA key
    SCOPED_TRACE(card);
    TearDown();
    SetUp();
    json answer = startPayment(card);
    EXPECT_EQ(text(answer, "transactionStatus"), "APPROVED") << answer.dump();
    auto checks = sandbox->deviceDataChecks();
    ASSERT_FALSE(checks.empty());
    // SetUp cleared the records, so the last check belongs to the payment just made.
    const auto& check = checks.back();
    EXPECT_TRUE(check.ok()) << (check.problems.empty() ? "" : check.problems.front());
    EXPECT_EQ(check.document["DV"], "1.5");
    EXPECT_EQ(check.document["DD"]["C014"], tx->sdkAppID());
    EXPECT_EQ(check.algorithm, std::string(card) == "4000000000000036" ? "ECDH-ES" : "RSA-OAEP-256");
  }
}

TEST_F(EngineSandboxTest, FullChallengeForEveryKind) {
  struct Case {
    const char* card;
    ChallengeType type;
    UserAction action;
  } cases[] = {
      {"4000000000001000", ChallengeType::text, {UserAction::Kind::submit, "1234"}},
      {"4000000000001018", ChallengeType::singleSelect, {UserAction::Kind::choose, "phone"}},
      {"4000000000001026", ChallengeType::multiSelect, {UserAction::Kind::choose, "chk1,chk3"}},
      {"4000000000001034", ChallengeType::outOfBand, {UserAction::Kind::continueOob, ""}},
      {"4000000000001042", ChallengeType::html, {UserAction::Kind::html, "otp=1234"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card);
    TearDown();
    SetUp();
    UserAction action = c.action;
    useUser([action](ChallengeType, const CRes&, int) { return action; });
    json answer = startPayment(c.card);
    // Stops the test before doChallenge when the gateway's answer carries nothing to start a
    // challenge with.
    ASSERT_FALSE(text(answer, "acsSignedContent").empty()) << answer.dump();
    tx->doChallenge(challengeParameters(answer), receiver, 5);
    runToOutcome();
    auto outcome = onlyOutcome();
    EXPECT_EQ(outcome.kind, "completed");
    EXPECT_EQ(outcome.code, "Y");
    ASSERT_EQ(host->types().size(), 1u);
    EXPECT_EQ(host->types()[0], c.type);
    // The ACS's own record is compared as well, so the kit cannot report a success the server did
    // not reach.
    EXPECT_EQ(sandbox->challengeOutcome(text(answer, "acsTransID")), "Y");
    EXPECT_EQ(violations(), "");
  }
}

TEST_F(EngineSandboxTest, ResendThenTheRightCode) {
  useUser([](ChallengeType, const CRes&, int index) {
    // The index counts screens from 0: the first is answered with a resend, the second with the
    // code.
    return index == 0 ? UserAction{UserAction::Kind::resend, ""} : UserAction{UserAction::Kind::submit, "1234"};
  });
  json answer = startPayment("4000000000001000");
  tx->doChallenge(challengeParameters(answer), receiver, 5);
  runToOutcome();
  EXPECT_EQ(onlyOutcome().kind, "completed");
  EXPECT_EQ(host->shown(), 2);
  auto creqs = events("CReq");
  // The opening CReq, the resend and the code, in that order, which puts the resend at index 1.
  ASSERT_EQ(creqs.size(), 3u);
  EXPECT_EQ(creqs[1].message["resendChallenge"], "Y");
  EXPECT_EQ(violations(), "");
}

TEST_F(EngineSandboxTest, Cancel) {
  useUser([](ChallengeType, const CRes&, int) { return UserAction{UserAction::Kind::cancel, ""}; });
  json answer = startPayment("4000000000001000");
  tx->doChallenge(challengeParameters(answer), receiver, 5);
  runToOutcome();
  auto outcome = onlyOutcome();
  EXPECT_EQ(outcome.kind, "cancelled");
  EXPECT_TRUE(outcome.onMainThread);
  // The outcome may reach the receiver before the sandbox has recorded the cancelling CReq, so the
  // test waits for both requests: the opening one and the cancel.
  sandbox->waitForRequests("/acs/challenge", 2, 5000ms);
  auto creqs = events("CReq");
  ASSERT_EQ(creqs.size(), 2u);
  EXPECT_EQ(creqs[1].message["challengeCancel"], "01");
}

// `messages` counts CReqs plus the kit's own error message. The repeated counter strikes at
// message 1, after a good first CRes: opening CReq, code CReq and error message make 3. An error
// message from the ACS is not answered with another, which leaves 1.
TEST_F(EngineSandboxTest, AcsFaults) {
  struct Case {
    const char* name;
    sandbox::AcsMisbehaviour fault;
    const char* kind;
    const char* code;
    const char* sentErrorCode;  // EMV error message the kit sends, or nullptr
    size_t messages;            // requests the ACS gets in all
  } cases[] = {
      {"ACS error message", {sandbox::AcsFault::errorMessage, 0, "203", 15000ms}, "protocolError", "203", nullptr, 1},
      {"non-JOSE answer", {sandbox::AcsFault::nonJose, 0, "203", 15000ms}, "protocolError", "101", "101", 2},
      {"CRes that fails decryption", {sandbox::AcsFault::badMac, 0, "203", 15000ms}, "protocolError", "101", "101",
       2},
      {"repeated ACS counter", {sandbox::AcsFault::wrongCounter, 1, "203", 15000ms}, "protocolError", "302", "302",
       3},
      {"empty answer", {sandbox::AcsFault::emptyBody, 0, "203", 15000ms}, "protocolError", "101", "101", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    sandbox->setAcsMisbehaviour(c.fault);
    // Needed only where the first CRes is good. "0000" is a wrong code, and sending it brings
    // about the second CRes that carries the fault.
    useUser([](ChallengeType, const CRes&, int) { return UserAction{UserAction::Kind::submit, "0000"}; });
    json answer = startPayment("4000000000001000");
    tx->doChallenge(challengeParameters(answer), receiver, 5);
    runToOutcome();
    auto outcome = onlyOutcome();
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.code, c.code);
    sandbox->waitForRequests("/acs/challenge", c.messages, 5000ms);
    auto sent = events("Erro-in");
    if (c.sentErrorCode) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].message["errorCode"], c.sentErrorCode);
    } else {
      EXPECT_TRUE(sent.empty());
    }
    EXPECT_EQ(violations(), "");
  }
}

TEST_F(EngineSandboxTest, AcsNotAnsweringWithinTheRequestTimeOut) {
  // Shorter than the 3000 ms stall set below, so the kit gives up before the ACS answers. No user
  // double is installed, since no screen is expected.
  ThreeDSAPI::setRequestTimeoutForTesting(1000ms);
  sandbox->setAcsMisbehaviour({sandbox::AcsFault::stall, 0, "203", 3000ms});
  json answer = startPayment("4000000000001000");
  tx->doChallenge(challengeParameters(answer), receiver, 5);
  runToOutcome();
  auto outcome = onlyOutcome();
  EXPECT_EQ(outcome.kind, "runtimeError");
  EXPECT_EQ(outcome.code, "-1032");
  EXPECT_EQ(outcome.text, "Timeout");
  // The stalled CReq and the error message that follows the time-out; the 5000 ms allowance is
  // longer than the stall.
  sandbox->waitForRequests("/acs/challenge", 2, 5000ms);
  auto sent = events("Erro-in");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].message["errorCode"], "402");
}

TEST_F(EngineSandboxTest, ChallengeTimeOutWhileTheUserNeverAnswers) {
  auto clock = std::make_shared<platform::ManualClock>();
  // Installed before the challenge starts so that its time-out is measured on this clock; TearDown
  // puts the normal one back.
  platform::setClock(clock);
  useUser([](ChallengeType, const CRes&, int) { return UserAction{UserAction::Kind::nothing, ""}; });
  json answer = startPayment("4000000000001000");
  tx->doChallenge(challengeParameters(answer), receiver, 5);
  // Time moves only once the screen is up, so the time-out meets a waiting user and not a request
  // still under way.
  platform::MainQueue::shared().runUntil([this] { return host->shown() == 1; }, 10000ms);
  ASSERT_EQ(host->shown(), 1);
  // Matches the 5 passed to doChallenge, so the full allowance elapses at once without real
  // waiting.
  clock->advance(std::chrono::minutes(5));
  runToOutcome();
  auto outcome = onlyOutcome();
  EXPECT_EQ(outcome.kind, "timedout");
  auto sent = events("Erro-in");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].message["errorCode"], "402");
  EXPECT_EQ(sent[0].message["errorDescription"], "Transaction timed-out.");
  EXPECT_EQ(violations(), "");
}

}  // namespace
}  // namespace pelora
