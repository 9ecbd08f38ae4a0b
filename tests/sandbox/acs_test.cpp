// The sandbox ACS: native challenges of every kind with counters, the checks it applies to the SDK's CReqs, and
// each scripted misbehaviour.
#include "tests/sandbox/SandboxClient.h"

namespace pelora::sandbox::testing {
namespace {

// Drives the sandbox ACS through SdkSide and compares its answers with what the sandbox recorded:
// violations, events and challenge outcomes. The fixture's tests share one sandbox, started once
// per suite, and SetUp wipes its misbehaviour and records before each of them. Table cases open a
// new payment each, then send CReqs and inspect the replies. The last two tests start their own
// sandbox, one for a different start option and one because it stops the server.
class SandboxAcsTest : public ::testing::Test {
 protected:
  // release() hands ownership to the static pointer, so TearDownTestSuite has to delete it.
  static void SetUpTestSuite() { sandbox_ = Sandbox::start().release(); }
  static void TearDownTestSuite() {
    delete sandbox_;
    sandbox_ = nullptr;
  }
  void SetUp() override {
    // A test that stops at a failed ASSERT may leave its fault switched on, and deliberately wrong
    // CReqs leave violations behind. Either would upset the next test without this reset.
    sandbox_->setAcsMisbehaviour({});
    sandbox_->clearRecords();
  }
  std::vector<std::string> violationNotes() const {
    std::vector<std::string> out;
    for (auto& v : sandbox_->violations()) out.push_back(v.note);
    return out;
  }
  // Asks for the final payment by referring to the challenged transaction, with no threeD block.
  // It sends the text challenge card whichever card was challenged, so the expected results rest
  // on the related transaction and not on the card number.
  json finalPayment(const SdkSide& sdk) {
    json request = paymentInput(cardFor(CardPath::challengeText));
    request["relatedTransactionId"] = sdk.transactionId;
    return client_.gateway("clientPayment.do", request);
  }

  static Sandbox* sandbox_;
  // Built with each test object, after SetUpTestSuite has run, so the pointer is already set.
  SandboxClient client_{*sandbox_};
};
Sandbox* SandboxAcsTest::sandbox_ = nullptr;

// Each case first sends a CReq without an answer and expects an open challenge, then plays its
// answers in order. Only the last CRes must be complete. One wrong code, a resend and then 1234
// still end in Y, while three wrong codes end in N.
TEST_F(SandboxAcsTest, EveryChallengeKindRunsToItsOutcome) {
  struct Case {
    CardPath path;
    std::vector<json> answers;  // after the initial CReq
    std::string outcome;
  } cases[] = {
      {CardPath::challengeText, {{{"challengeDataEntry", "1234"}}}, "Y"},
      {CardPath::challengeText,
       {{{"challengeDataEntry", "0000"}}, {{"resendChallenge", "Y"}}, {{"challengeDataEntry", "1234"}}},
       "Y"},
      {CardPath::challengeText,
       {{{"challengeDataEntry", "1"}}, {{"challengeDataEntry", "2"}}, {{"challengeDataEntry", "3"}}},
       "N"},
      {CardPath::challengeSingleSelect, {{{"challengeDataEntry", "phone"}}}, "Y"},
      {CardPath::challengeSingleSelect, {{{"challengeDataEntry", "fax"}}}, "N"},
      {CardPath::challengeMultiSelect, {{{"challengeDataEntry", "chk3,chk1"}}}, "Y"},
      {CardPath::challengeMultiSelect, {{{"challengeDataEntry", "chk1"}}}, "N"},
      {CardPath::challengeOutOfBand, {{{"oobContinue", true}}}, "Y"},
      {CardPath::challengeHtml, {{{"challengeHTMLDataEntry", "otp=1234"}}}, "Y"},
      {CardPath::challengeHtml, {{{"challengeHTMLDataEntry", "otp=9"}}, {{"challengeCancel", "01"}}}, "N"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(cardFor(t.path) + " -> " + t.outcome);
    SdkSide sdk(*sandbox_, client_);
    ASSERT_TRUE(sdk.open(cardFor(t.path)));
    json cres = sdk.exchange();
    ASSERT_TRUE(cres.is_object());
    EXPECT_EQ(cres["acsUiType"], acsUiType(t.path));
    EXPECT_EQ(cres["challengeCompletionInd"], "N");
    EXPECT_EQ(cres["acsTransID"], sdk.acsTransID);
    EXPECT_EQ(cres["sdkTransID"], sdk.sdkTransID);
    // creq() sends the dsTransID under this name, so the ACS has to echo the same value.
    EXPECT_EQ(cres["threeDSServerTransID"], sdk.dsTransID);
    EXPECT_EQ(cres["messageVersion"], "2.1.0");
    if (t.path == CardPath::challengeHtml) {
      // The page arrives base64url encoded inside the JSON and must be decoded before its text can
      // be searched.
      auto html = c::base64UrlDecode(cres["acsHTML"].get<std::string>());
      ASSERT_TRUE(html);
      EXPECT_NE(html->find("HTTPS://EMV3DS/challenge"), std::string::npos);
    }
    if (t.path == CardPath::challengeSingleSelect || t.path == CardPath::challengeMultiSelect) {
      EXPECT_FALSE(cres["challengeSelectInfo"].empty());
    }
    int lastCounter = std::stoi(cres["acsCounterAtoS"].get<std::string>());
    for (const auto& answer : t.answers) {
      cres = sdk.exchange(answer);
      ASSERT_TRUE(cres.is_object());
      int counter = std::stoi(cres["acsCounterAtoS"].get<std::string>());
      // Requires growth, not steps of exactly one.
      EXPECT_GT(counter, lastCounter);
      lastCounter = counter;
    }
    EXPECT_EQ(cres["challengeCompletionInd"], "Y");
    EXPECT_EQ(cres["transStatus"], t.outcome);
    EXPECT_EQ(sandbox_->challengeOutcome(sdk.acsTransID), t.outcome);
    // A clean run must record nothing. Records are not cleared between cases, so a violation in
    // one case also fails those after it.
    EXPECT_TRUE(sandbox_->violations().empty()) << ::testing::PrintToString(violationNotes());
  }
}

TEST_F(SandboxAcsTest, FinalRequestFollowsTheChallengeOutcome) {
  SdkSide done(*sandbox_, client_);
  ASSERT_TRUE(done.open(cardFor(CardPath::challengeOutOfBand)));
  done.exchange();
  done.exchange({{"oobContinue", true}});
  // Repeating the threeD block after a finished challenge is an error. The same transaction can
  // still be completed afterwards by a request without the block, and the approval gets a new
  // transaction id.
  json withThreeD = paymentInput(cardFor(CardPath::challengeOutOfBand));
  withThreeD["relatedTransactionId"] = done.transactionId;
  withThreeD["paymentOption"]["card"]["threeD"] = {{"platformType", "01"}};
  EXPECT_EQ(client_.gateway("clientPayment.do", withThreeD)["transactionStatus"], "ERROR");
  json approved = finalPayment(done);
  EXPECT_EQ(approved["transactionStatus"], "APPROVED");
  EXPECT_NE(approved["transactionId"], done.transactionId);

  SdkSide unfinished(*sandbox_, client_);
  ASSERT_TRUE(unfinished.open(cardFor(CardPath::challengeOutOfBand)));
  // Only the challenge is fetched and never answered, so the final request must fail.
  unfinished.exchange();
  EXPECT_EQ(finalPayment(unfinished)["transactionStatus"], "ERROR");

  SdkSide auth(*sandbox_, client_);
  // Takes the authentication route: open() calls clientAuthorize3d.do, and after the correct code
  // verify3d needs just the session and the related transaction, no card data.
  ASSERT_TRUE(auth.open(cardFor(CardPath::challengeText), true));
  EXPECT_EQ(auth.paymentAnswer["transactionType"], "Auth3D");
  auth.exchange();
  auth.exchange({{"challengeDataEntry", "1234"}});
  json verify = client_.gateway("verify3d", {{"sessionToken", "session-1"}, {"relatedTransactionId", auth.transactionId}});
  EXPECT_EQ(verify["transactionStatus"], "APPROVED");
  EXPECT_EQ(verify["paymentOption"]["card"]["threeD"]["eci"], "05");
}

// Each case departs from a correct first CReq in one way and checks both the reply and the
// recorded note. Setting the counter to 1, for example, sends "001" where "000" is due and brings
// error 302.
TEST_F(SandboxAcsTest, ChecksTheSdkSideOfEveryCReq) {
  struct Case {
    std::string name;
    std::function<Reply(SdkSide&)> send;
    std::string errorCode;  // "" when the ACS answers a CRes
    std::string violation;  // a part of the expected violation note
  } cases[] = {
      {"counter skips", [](SdkSide& s) { s.counter = 1; return s.send(s.creq()); }, "302", "sdkCounterStoA"},
      {"wrong sdkTransID",
       [](SdkSide& s) { return s.send(s.creq({{"sdkTransID", c::randomUuid(true)}})); }, "301", "identifiers"},
      {"answer in the first CReq",
       [](SdkSide& s) { return s.send(s.creq({{"challengeDataEntry", "1234"}})); }, "203", "first CReq"},
      {"wrong message version",
       [](SdkSide& s) { return s.send(s.creq({{"messageVersion", "2.2.0"}})); }, "203", "messageVersion"},
      {"extra header member",
       [](SdkSide& s) {
         // The key and the message are correct and only the header has an additional member, so
         // the ACS still answers with a CRes but records the deviation.
         std::string body = c::encryptDirect(
             {{"alg", "dir"}, {"enc", "A128CBC-HS256"}, {"kid", s.acsTransID}, {"cty", "JSON"}}, s.cek,
             s.creq().dump());
         return s.sendRaw(body);
       },
       "", "header"},
      {"wrong key",
       [](SdkSide& s) {
         // A random key of the right length, so encryption works here and the failure appears when
         // the ACS decrypts.
         return s.sendRaw(c::encryptDirect({{"alg", "dir"}, {"enc", "A128CBC-HS256"}, {"kid", s.acsTransID}},
                                            c::randomBytes(32), s.creq().dump()));
       },
       "302", "decrypt"},
      {"unknown kid",
       [](SdkSide& s) {
         return s.sendRaw(c::encryptDirect({{"alg", "dir"}, {"enc", "A128CBC-HS256"}, {"kid", "nope"}}, s.cek,
                                            s.creq().dump()));
       },
       "301", "kid"},
  };
  for (auto& t : cases) {
    SCOPED_TRACE(t.name);
    // Without this, a note left by an earlier case could satisfy the search below.
    sandbox_->clearRecords();
    SdkSide sdk(*sandbox_, client_);
    ASSERT_TRUE(sdk.open(cardFor(CardPath::challengeText)));
    Reply r = t.send(sdk);
    if (t.errorCode.empty()) {
      EXPECT_TRUE(sdk.decrypt(r).is_object());
    } else {
      // Errors come back as plain JSON, not encrypted, so asJson() reads them without the key.
      EXPECT_NE(r.contentType.find("application/json"), std::string::npos);
      json e = r.asJson();
      EXPECT_EQ(e["messageType"], "Erro");
      EXPECT_EQ(e["errorComponent"], "A");
      EXPECT_EQ(e["errorCode"], t.errorCode);
    }
    auto notes = violationNotes();
    // One matching note is enough; further notes do not fail the case.
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [&](auto& n) { return n.find(t.violation) != std::string::npos; }))
        << ::testing::PrintToString(notes);
  }
}

TEST_F(SandboxAcsTest, RecordsErrorMessagesFromTheSdk) {
  SdkSide sdk(*sandbox_, client_);
  ASSERT_TRUE(sdk.open(cardFor(CardPath::challengeText)));
  sdk.exchange();
  // A well-formed error message from the SDK, with component "C". It must be answered with 200,
  // recorded as received and cause no violation.
  json good = {{"threeDSServerTransID", sdk.dsTransID}, {"acsTransID", sdk.acsTransID}, {"sdkTransID", sdk.sdkTransID},
               {"messageType", "Erro"}, {"messageVersion", "2.1.0"}, {"errorComponent", "C"},
               {"errorCode", "402"}, {"errorDescription", "Transaction timed-out."},
               {"errorDetail", "Timeout expiry reached for the transaction."}, {"errorMessageType", "CRes"}};
  Reply r = client_.post("/acs/challenge", good.dump(), "application/json; charset=utf-8");
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(sandbox_->violations().empty());
  auto events = sandbox_->acsEvents();
  // Must stop the test here, because back() on an empty list is undefined.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, "Erro-in");
  EXPECT_EQ(events.back().message, good);

  json bad = good;
  // Two departures, a dsTransID member and component "A", and the ACS must note each one
  // separately.
  bad["dsTransID"] = "x";
  bad["errorComponent"] = "A";
  client_.post("/acs/challenge", bad.dump(), "application/json");
  EXPECT_EQ(sandbox_->violations().size(), 2u);
}

TEST_F(SandboxAcsTest, EachMisbehaviourSwitch) {
  struct Case {
    // Holds the fault, the position of the CRes it hits, then an error code or a delay where
    // needed. Position 0 is the first CRes and 1 the second, while -1 hits both replies.
    AcsMisbehaviour m;
    // Receives the first and second replies, and the time the first one took.
    std::function<void(SdkSide&, const Reply&, const Reply&, std::chrono::milliseconds)> check;
  } cases[] = {
      {{AcsFault::wrongCounter, 1},
       [](SdkSide& s, const Reply& first, const Reply& second, auto) {
         // The fault is set for position 1 because a wrong counter shows only against an earlier
         // one: the second must not exceed the first.
         json a = s.decrypt(first), b = s.decrypt(second);
         ASSERT_TRUE(a.is_object() && b.is_object());
         EXPECT_LE(std::stoi(b["acsCounterAtoS"].get<std::string>()), std::stoi(a["acsCounterAtoS"].get<std::string>()));
       }},
      {{AcsFault::badMac, 0},
       [](SdkSide& s, const Reply& first, const Reply& second, auto) {
         // The body still parses as a JWE, which places the failure in decryption and not in the
         // format.
         EXPECT_TRUE(c::parseCompactJwe(first.body).has_value());
         EXPECT_TRUE(s.decrypt(first).is_null());
         EXPECT_TRUE(s.decrypt(second).is_object());  // only the chosen message
       }},
      {{AcsFault::nonJose, 0},
       [](SdkSide&, const Reply& first, const Reply&, auto) {
         EXPECT_EQ(first.status, 200);
         // Neither the content type nor the body is what the SDK expects: not JOSE, and not JSON
         // either, despite status 200.
         EXPECT_EQ(first.contentType.find("jose"), std::string::npos);
         EXPECT_TRUE(first.asJson().is_discarded());
       }},
      {{AcsFault::errorMessage, 0, "101"},
       [](SdkSide& s, const Reply& first, const Reply&, auto) {
         json e = first.asJson();
         // The code is the one given in the switch.
         EXPECT_EQ(e["errorCode"], "101");
         EXPECT_EQ(e["messageType"], "Erro");
         for (const char* k : {"errorComponent", "errorDescription", "errorDetail", "messageVersion"})
           EXPECT_TRUE(e.contains(k)) << k;
         EXPECT_EQ(e["acsTransID"], s.acsTransID);
       }},
      {{AcsFault::stall, 0, "", std::chrono::milliseconds(400)},
       [](SdkSide& s, const Reply& first, const Reply&, std::chrono::milliseconds took) {
         // The answer is late but otherwise correct, so it still decrypts.
         EXPECT_GE(took, std::chrono::milliseconds(400));
         EXPECT_TRUE(s.decrypt(first).is_object());
       }},
      {{AcsFault::emptyBody, -1},
       [](SdkSide&, const Reply& first, const Reply& second, auto) {
         // Status and content type alone would look normal here; only the body is missing.
         EXPECT_TRUE(first.body.empty());
         EXPECT_NE(first.contentType.find("jose"), std::string::npos);
         EXPECT_TRUE(second.body.empty());
       }},
  };
  for (auto& t : cases) {
    SCOPED_TRACE(static_cast<int>(t.m.fault));
    sandbox_->setAcsMisbehaviour(t.m);
    SdkSide sdk(*sandbox_, client_);
    ASSERT_TRUE(sdk.open(cardFor(CardPath::challengeText)));
    // Started after open(), so the payment requests do not count towards the measured delay. A
    // steady clock is unaffected by changes to the system time.
    auto start = std::chrono::steady_clock::now();
    Reply first = sdk.send(sdk.creq());
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // A wrong code keeps the challenge open, so the second reply is an ordinary CRes unless the
    // fault changes it.
    Reply second = sdk.send(sdk.creq({{"challengeDataEntry", "0000"}}));
    t.check(sdk, first, second, took);
  }
  sandbox_->setAcsMisbehaviour({});
}

// The third start option selects the RSA chain. open() has already verified the signature, so the
// header is decoded here just to confirm the algorithm and the two certificates. The final
// exchange shows that key agreement still works, as the ephemeral keys remain elliptic curve keys.
TEST(SandboxAcsRsa, SignedContentCanUsePs256WithAnRsaChain) {
  auto sandbox = Sandbox::start({0, "", true});
  SandboxClient client(*sandbox);
  SdkSide sdk(*sandbox, client);
  ASSERT_TRUE(sdk.open(cardFor(CardPath::challengeOutOfBand)));
  json header = json::parse(*c::base64UrlDecode(
      sdk.paymentAnswer["paymentOption"]["card"]["threeD"]["sdk"]["acsSignedContent"].get<std::string>().substr(
          0, sdk.paymentAnswer["paymentOption"]["card"]["threeD"]["sdk"]["acsSignedContent"].get<std::string>().find('.'))));
  EXPECT_EQ(header["alg"], "PS256");
  EXPECT_EQ(header["x5c"].size(), 2u);
  EXPECT_TRUE(sdk.exchange().is_object());
}

TEST(SandboxLifecycle, StopReleasesAStalledRequest) {
  auto sandbox = Sandbox::start();
  SandboxClient client(*sandbox);
  SdkSide sdk(*sandbox, client);
  ASSERT_TRUE(sdk.open(cardFor(CardPath::challengeText)));
  // Set after open(), with a delay far longer than the test, so the request can only end early if
  // something interrupts it.
  sandbox->setAcsMisbehaviour({AcsFault::stall, 0, "", std::chrono::minutes(10)});
  std::thread caller([&] { sdk.send(sdk.creq()); });
  ASSERT_TRUE(sandbox->waitForRequests("/zqv/api/v1/clientPayment.do", 1, std::chrono::seconds(5)));
  // Gives the other thread's CReq time to reach the stall before the server is stopped.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto start = std::chrono::steady_clock::now();
  // Stopping comes before the join, since the caller is still blocked in its request. The 5 second
  // limit lies below the client's 20 second read timeout, so the test cannot pass merely because
  // the client gave up.
  sandbox->stop();
  caller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace pelora::sandbox::testing
