// The sandbox gateway: the test cards' paths, the checkout operations, the return pages, the recorder and the
// scripted answers.
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/sandbox/SandboxClient.h"

namespace pelora::sandbox::testing {
namespace {

// One sandbox is shared by the suite, and its recorder and scripted answers are cleared before
// each test. Most traffic goes through client_, either as a gateway call that returns the parsed
// answer or as a raw post when the status or the page text matters. Tests whose outcome hangs on a
// session or a user take names of their own, such as s-3ds1 or user-del, so that one test's
// payments and deletions do not reach another. Pages are followed by hand, with the test posting
// what a browser would.
class SandboxGatewayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sandbox_ = Sandbox::start().release(); }
  static void TearDownTestSuite() {
    delete sandbox_;
    sandbox_ = nullptr;
  }
  // Without this, an endless override from one test would go on answering in the next, and the
  // tests that expect exactly one recorded request would also find older ones.
  void SetUp() override {
    sandbox_->clearRecords();
    sandbox_->clearGatewayOverrides();
  }

  // The session is a parameter because the gateway judges it too: an empty one and "expired-token"
  // each lead to an error of their own.
  json init(const std::string& card, const std::string& session = "session-1") {
    return client_.gateway("vremlo/initPaymentWithCardTokenization.do", paymentInput(card, session));
  }

  // The saved methods the gateway names for one request (-1 when it answered no list).
  int savedMethods() const {
    // Uses the raw post because scripted answers may carry an error status and an HTML body, and
    // both have to be seen here.
    Reply r = client_.post("/zqv/api/v1/vremlo/clientGetUserUPOs.do",
                           R"({"sessionToken":"s","merchantId":"m-1","merchantSiteId":"ms-1","userTokenId":"u"})",
                           "application/json");
    json answer = r.asJson();
    // Keeps an outage apart from an empty list: a 503 with HTML gives -1, while a list without
    // entries gives 0.
    if (r.status != 200 || !answer.is_object() || !answer.contains("paymentMethods")) return -1;
    return static_cast<int>(answer["paymentMethods"].size());
  }
  // Builds a scripted list of count methods that serves times requests, or, with -1, until the
  // overrides are cleared. The status and the other fields keep their defaults.
  static GatewayOverride savedCards(int count, int times) {
    GatewayOverride o;
    o.body = savedMethodsAnswer(count);
    o.times = times;
    return o;
  }

  static Sandbox* sandbox_;
  SandboxClient client_{*sandbox_};
};
Sandbox* SandboxGatewayTest::sandbox_ = nullptr;

TEST_F(SandboxGatewayTest, SettingsNameLoopbackAndWrittenFiles) {
  const auto& s = sandbox_->settings();
  EXPECT_EQ(s.gatewayUrl, "https://127.0.0.1:" + std::to_string(s.port));
  EXPECT_EQ(s.apiBaseUrl, s.gatewayUrl + "/zqv/api/v1/");
  EXPECT_EQ(s.apiRootUrl, s.gatewayUrl + "/zqv/api");
  EXPECT_TRUE(std::filesystem::exists(s.trustAnchorPemPath));
  // The loop and the indexed checks below need both entries, so a wrong count ends the test here.
  ASSERT_EQ(s.directoryServers.size(), 2u);
  EXPECT_EQ(s.directoryServers[0].keyType, "ec");
  EXPECT_EQ(s.directoryServers[1].keyType, "rsa");
  for (const auto& ds : s.directoryServers) {
    std::ifstream der(ds.rootCertificateDerPath, std::ios::binary);
    // Reading through stream buffer iterators from a binary stream keeps each byte as it is, with
    // no whitespace skipped, which the comparison with the DER in memory needs.
    std::string bytes((std::istreambuf_iterator<char>(der)), {});
    EXPECT_EQ(bytes, ds.rootCertificateDer);
    EXPECT_NO_THROW(c::certificateFromDer(bytes));
    // rfind with position 0 can match only at the start, so this is a prefix test: the key text
    // must begin with "ec:" or "rsa:".
    EXPECT_EQ(ds.publicKeyText.rfind(ds.keyType + ":", 0), 0u);
    EXPECT_NO_THROW(dsPublicKey(ds));
  }
  EXPECT_NE(s.describe().find("PELORA_SANDBOX_TRUST_ANCHOR_PEM=" + s.trustAnchorPemPath), std::string::npos);
}

TEST_F(SandboxGatewayTest, TlsIsRefusedWithoutTheSandboxCa) {
  httplib::SSLClient cli("127.0.0.1", sandbox_->settings().port);
  cli.enable_server_certificate_verification(true);
  // An empty CA store holds no root, so the handshake must fail and Get returns a result that
  // converts to false.
  cli.set_ca_cert_path("/dev/null");
  EXPECT_FALSE(cli.Get("/autoclose.html"));
}

// A client keeps its connection for as many requests as it sends; the sandbox does not close it after a few.
TEST_F(SandboxGatewayTest, OneConnectionServesManyRequests) {
  httplib::SSLClient cli("127.0.0.1", sandbox_->settings().port);
  cli.set_ca_cert_path(sandbox_->settings().trustAnchorPemPath.c_str());
  cli.enable_server_certificate_verification(true);
  cli.set_keep_alive(true);
  int connections = 0;
  // The callback runs when the client opens a socket, so it counts connections and not requests.
  cli.set_socket_options([&connections](socket_t) { ++connections; });
  for (int i = 0; i < 12; ++i) {
    auto res = cli.Get("/autoclose.html");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
  }
  // If the server had closed the connection on the way, the client would have opened a second one
  // and the count would be above 1.
  EXPECT_EQ(connections, 1);
}

TEST_F(SandboxGatewayTest, TokenizationAnswersTokenAndThreeDsObjectPerCard) {
  // The dsId is compared only for cards with v2 set, so the empty strings are fillers and not
  // expected values.
  struct Case {
    CardPath path;
    bool v2;
    std::string dsId;
  } cases[] = {
      {CardPath::approved, false, ""},          {CardPath::threeDS1, false, ""},
      {CardPath::frictionless, true, "F000000001"}, {CardPath::frictionlessRsa, true, "F000000002"},
      {CardPath::challengeHtml, true, "F000000001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(cardFor(c.path));
    json a = init(cardFor(c.path));
    EXPECT_EQ(a["status"], "SUCCESS");
    EXPECT_TRUE(a["transactionId"].is_string());
    const json& card = a["paymentOption"]["card"];
    EXPECT_EQ(card["ccTempToken"].get<std::string>().rfind("ccTmp_", 0), 0u);
    EXPECT_EQ(card["threeD"]["v2supported"], c.v2);
    // Behind a condition because card is a const reference, and operator[] on const JSON must not
    // be used for a key that is absent.
    if (c.v2) {
      EXPECT_EQ(card["threeD"]["directoryServerId"], c.dsId);
      EXPECT_NE(card["threeD"]["directoryServerPublicKey"].get<std::string>().find(':'), std::string::npos);
    }
  }
}

TEST_F(SandboxGatewayTest, TokenizationErrors) {
  json refused = init(cardFor(CardPath::tokenizationError));
  EXPECT_EQ(refused["status"], "ERROR");
  EXPECT_EQ(refused["errCode"], 1100);
  // The card is an approved one in both calls, so the session token alone explains the two error
  // codes.
  EXPECT_EQ(init(cardFor(CardPath::approved), "")["errCode"], 1001);
  EXPECT_EQ(init(cardFor(CardPath::approved), "expired-token")["errCode"], 1069);
  // Takes out the whole payment option, so the request names neither a card nor a saved method.
  json noCard = paymentInput("");
  noCard["paymentOption"] = json::object();
  EXPECT_EQ(client_.gateway("vremlo/initPaymentWithCardTokenization.do", noCard)["errCode"], 1060);
}

TEST_F(SandboxGatewayTest, PaymentWithoutThreeDsPerCard) {
  struct Case {
    CardPath path;
    std::string status;
  } cases[] = {{CardPath::approved, "APPROVED"}, {CardPath::declined, "DECLINED"}, {CardPath::gatewayError, "ERROR"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    json first = init(cardFor(c.path));
    json request = paymentInput(cardFor(c.path));
    // Ties the payment to the tokenization before it, as a checkout does with its two calls.
    request["relatedTransactionId"] = first["transactionId"];
    json a = client_.gateway("clientPayment.do", request);
    EXPECT_EQ(a["transactionStatus"], c.status);
    EXPECT_EQ(a["transactionType"], "Sale");
    // The flow needs the card's (empty) 3-D Secure object in every answer.
    EXPECT_TRUE(a["paymentOption"]["card"]["threeD"].is_object());
    // Dropping the first 12 characters of a 16-digit card number leaves its last four.
    EXPECT_EQ(a["paymentOption"]["card"]["last4Digits"], cardFor(c.path).substr(12));
    // Comparing two booleans checks both directions: an error code must be there for a declined or
    // failed payment and must be missing for an approved one.
    EXPECT_EQ(a.contains("gwErrorCode"), c.status != "APPROVED");
  }
  // The same kind of request sent to the other operation; the transaction type shows which of the
  // two answered.
  json auth = client_.gateway("clientAuthorize3d.do", paymentInput(cardFor(CardPath::approved)));
  EXPECT_EQ(auth["transactionType"], "Auth3D");
}

TEST_F(SandboxGatewayTest, ThreeDs1RunsThroughAcsPageAndReturnPages) {
  std::string card = cardFor(CardPath::threeDS1);
  // The session token given here comes back in the query of each return page, and it is what links
  // the page visits to this payment.
  json a = client_.gateway("clientPayment.do", paymentInput(card, "s-3ds1"));
  ASSERT_EQ(a["transactionStatus"], "REDIRECT");
  std::string acsUrl = a["paymentOption"]["card"]["threeD"]["acsUrl"];
  std::string paReq = a["paymentOption"]["card"]["threeD"]["paRequest"];
  EXPECT_EQ(acsUrl, sandbox_->settings().gatewayUrl + "/acs/3ds1");
  // The address the ACS page sends the person back to. It contains ":" and "=", so it is
  // form-encoded wherever it is put into a body.
  std::string termUrl = sandbox_->settings().apiRootUrl + "/threeDSecure/completePayment.do?sessionToken=s-3ds1";

  // A TermUrl outside the sandbox is refused.
  EXPECT_EQ(client_.post("/acs/3ds1", "PaReq=x&TermUrl=https%3A%2F%2Fevil.example%2F", "application/x-www-form-urlencoded")
                .status,
            400);
  Reply page = client_.post("/acs/3ds1", "PaReq=" + paReq + "&TermUrl=" + formEncode(termUrl),
                            "application/x-www-form-urlencoded");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("/acs/3ds1/submit"), std::string::npos);
  // The password decides the outcome, and 1234 leads to a PaRes that begins with PARES.Y, the form
  // the return page is given next.
  Reply submit = client_.post("/acs/3ds1/submit",
                              "password=1234&PaReq=" + paReq + "&TermUrl=" + formEncode(termUrl),
                              "application/x-www-form-urlencoded");
  EXPECT_NE(submit.body.find("PARES.Y"), std::string::npos);
  // Plays the browser's return from the ACS. The answer has to lead on to paymentResult.do with
  // the session still in the address.
  Reply ret = client_.post("/zqv/api/threeDSecure/completePayment.do?sessionToken=s-3ds1", "PaRes=PARES.Y.x&MD=",
                           "application/x-www-form-urlencoded");
  EXPECT_NE(ret.body.find("paymentResult.do?sessionToken=s-3ds1"), std::string::npos);
  Reply result =
      client_.post("/zqv/api/threeDSecure/paymentResult.do?sessionToken=s-3ds1", "", "application/x-www-form-urlencoded");
  // The result page hands the outcome over as a script variable, so the test looks for the JSON
  // text inside the page.
  EXPECT_NE(result.body.find("var response = {"), std::string::npos);
  EXPECT_NE(result.body.find("\"result\":\"APPROVED\""), std::string::npos);
}

TEST_F(SandboxGatewayTest, ForcedWebChallengeNeedsBrowserDetailsAndEndsOnNotificationUrl) {
  std::string card = cardFor(CardPath::challengeText);
  json request = paymentInput(card, "s-web");
  std::string notification = sandbox_->settings().apiRootUrl + "/threeDSecure/completePayment.do?sessionToken=s-web";
  // Asks for the browser flow with platformType 02 but leaves out the notification address and the
  // browser details, so the first attempt must fail.
  request["paymentOption"]["card"]["threeD"] = {{"platformType", "02"}, {"methodCompletionInd", "U"}};
  EXPECT_EQ(client_.gateway("clientPayment.do", request)["transactionStatus"], "ERROR");

  // Adds the two missing parts to the same request, so the change from ERROR to REDIRECT is down
  // to them.
  request["paymentOption"]["card"]["threeD"]["notificationURL"] = notification;
  request["paymentOption"]["card"]["threeD"]["browserDetails"] = {{"acceptHeader", "text/html"}};
  json a = client_.gateway("clientPayment.do", request);
  ASSERT_EQ(a["transactionStatus"], "REDIRECT");
  const json& t = a["paymentOption"]["card"]["threeD"];
  // This answer is for a browser, so it must not carry the sdk object that an app challenge reads
  // its signed content from.
  EXPECT_FALSE(t.contains("sdk"));
  Reply page = client_.post("/acs/browser", "creq=" + t["cReq"].get<std::string>(), "application/x-www-form-urlencoded");
  EXPECT_EQ(page.status, 200);
  Reply submit = client_.post("/acs/browser/submit", "otp=1234&acsTransID=" + t["acsTransID"].get<std::string>(),
                              "application/x-www-form-urlencoded");
  auto cresStart = submit.body.find("name=\"cres\" value=\"");
  ASSERT_NE(cresStart, std::string::npos);
  // The marker name="cres" value=" is 19 characters long, so the value starts 19 past its position
  // and runs up to the next quote.
  std::string cres = submit.body.substr(cresStart + 19, submit.body.find('"', cresStart + 19) - cresStart - 19);
  // The ACS knows the outcome as soon as the code is submitted, before the cres has been posted to
  // the return page.
  EXPECT_EQ(sandbox_->challengeOutcome(t["acsTransID"]), "Y");
  // Brings the cres back to the gateway under the session; the result page is asked for after this
  // step and must then show APPROVED.
  client_.post("/zqv/api/threeDSecure/completePayment.do?sessionToken=s-web", "cres=" + cres,
               "application/x-www-form-urlencoded");
  Reply result = client_.post("/zqv/api/threeDSecure/paymentResult.do?sessionToken=s-web", "", "text/plain");
  EXPECT_NE(result.body.find("\"transactionStatus\":\"APPROVED\""), std::string::npos);
}

TEST_F(SandboxGatewayTest, SavedMethodsListPayAndDelete) {
  // Uses a user of its own because the test deletes a method, which would change the count for
  // anyone else sharing the name.
  json list = client_.gateway("vremlo/clientGetUserUPOs.do", {{"sessionToken", "s"}, {"userTokenId", "user-del"}});
  ASSERT_EQ(list["status"], "SUCCESS");
  // Entries 0 to 5 are read below, so a shorter list must stop the test here.
  ASSERT_EQ(list["paymentMethods"].size(), 6u);
  EXPECT_TRUE(list["paymentMethods"][0]["userPaymentOptionId"].is_number_integer());
  EXPECT_EQ(list["paymentMethods"][0]["upoStatus"], "enabled");
  // An expired saved card and one the user disabled.
  EXPECT_EQ(list["paymentMethods"][4]["upoData"]["ccExpYear"], "2021");
  EXPECT_EQ(list["paymentMethods"][4]["upoData"]["brand"], "master_card");
  EXPECT_EQ(list["paymentMethods"][5]["upoStatus"], "disabled");

  // A saved card pays along its own card's path.
  json byUpo = paymentInput("");
  byUpo["userTokenId"] = "user-del";
  // Puts a saved method in place of the card data. The id is sent as text here although the list
  // gives it as an integer, so the gateway must accept that form.
  byUpo["paymentOption"] = {{"userPaymentOptionId", "2003"}};
  json first = client_.gateway("vremlo/initPaymentWithCardTokenization.do", byUpo);
  EXPECT_EQ(first["paymentOption"]["card"]["threeD"]["v2supported"], true);

  json del = {{"sessionToken", "s"}, {"merchantId", "m"}, {"merchantSiteId", "ms"}, {"userTokenId", "user-del"},
              {"userPaymentOptionId", "2001"}};
  EXPECT_EQ(client_.gateway("vremlo/clientDeleteUPO.do", del)["status"], "SUCCESS");
  // The same request again: the id is gone after the first call, so a repeated delete is an error
  // and not a silent success.
  EXPECT_EQ(client_.gateway("vremlo/clientDeleteUPO.do", del)["status"], "ERROR");
  json after = client_.gateway("vremlo/clientGetUserUPOs.do", {{"sessionToken", "s"}, {"userTokenId", "user-del"}});
  EXPECT_EQ(after["paymentMethods"].size(), 5u);
  // Without a user token the session names the user.
  json bySession = client_.gateway("vremlo/clientGetUserUPOs.do", {{"sessionToken", "user-del"}});
  EXPECT_EQ(bySession["paymentMethods"].size(), 5u);
}

TEST_F(SandboxGatewayTest, MerchantMethodsAndAlternativePaymentWithStatus) {
  json methods = client_.gateway("getMerchantPaymentMethods.do", {{"sessionToken", "s"}, {"userTokenId", "u"}});
  ASSERT_EQ(methods["paymentMethods"].size(), 6u);
  for (const auto& m : methods["paymentMethods"]) {
    EXPECT_TRUE(m["paymentMethodDisplayName"].is_array());
    EXPECT_TRUE(m["fields"].is_array());
  }

  // Before any payment the session has no status to report, and the gateway says so with an error
  // code, not with a declined status.
  EXPECT_EQ(client_.gateway("getPaymentStatus", {{"sessionToken", "s-apm"}})["errCode"], 9072);
  json apm = {{"sessionToken", "s-apm"},
              {"merchantId", "m"},
              {"merchantSiteId", "ms"},
              {"sourceApplication", "IOS_MOBILE_SDK_CHECKOUT"},
              {"paymentOption", {{"alternativePaymentMethod", {{"paymentMethod", "apmgw_SandboxWallet"}}}}}};
  json a = client_.gateway("clientPayment.do", apm);
  std::string redirect = a["paymentOption"]["redirectUrl"];
  EXPECT_EQ(redirect, sandbox_->settings().gatewayUrl + "/apm/redirect?sessionToken=s-apm");
  // Starting the payment does not settle it: the status stays unknown until the provider's page
  // has been visited.
  EXPECT_EQ(client_.gateway("getPaymentStatus", {{"sessionToken", "s-apm"}})["errCode"], 9072);

  // A plain HTTPS client stands in for the browser on the provider's page; it trusts the sandbox's
  // own CA, as its certificate chains to no public root.
  httplib::SSLClient cli("127.0.0.1", sandbox_->settings().port);
  cli.set_ca_cert_path(sandbox_->settings().trustAnchorPemPath.c_str());
  cli.enable_server_certificate_verification(true);
  // Opening the page without a decision counts as approval. The status turns to APPROVED on this
  // visit, which is why the same question got an error just before.
  auto page = cli.Get("/apm/redirect?sessionToken=s-apm");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("/autoclose.html"), std::string::npos);
  EXPECT_EQ(client_.gateway("getPaymentStatus", {{"sessionToken", "s-apm"}})["transactionStatus"], "APPROVED");

  // The person declines on the provider's page.
  json declinedApm = apm;
  // A new session, because the first one is already approved and the status is kept per session.
  declinedApm["sessionToken"] = "s-apm-decline";
  client_.gateway("clientPayment.do", declinedApm);
  auto declinedPage = cli.Get("/apm/redirect?sessionToken=s-apm-decline&decision=decline");
  ASSERT_TRUE(declinedPage);
  EXPECT_EQ(client_.gateway("getPaymentStatus", {{"sessionToken", "s-apm-decline"}})["transactionStatus"], "DECLINED");

  // Logos: the png form of each address is served, the svg original is not.
  std::string logo = methods["paymentMethods"][0]["logoURL"];
  // The logo address is absolute, while the client wants a path, so the gateway's own address is
  // cut off the front.
  std::string path = logo.substr(sandbox_->settings().gatewayUrl.size());
  EXPECT_EQ(cli.Get(path)->status, 404);
  auto png = cli.Get("/logos/png/default_cc_new.png");
  ASSERT_TRUE(png);
  EXPECT_EQ(png->status, 200);
  // A PNG file starts with the byte 0x89 followed by the letters PNG, so the comparison begins at
  // offset 1.
  EXPECT_EQ(png->body.substr(1, 3), "PNG");

  json wallet = apm;
  // A wallet token takes the place of card data, and the payment is approved at once with no
  // redirect in between.
  wallet["paymentOption"] = {{"card", {{"externalToken", {{"externalTokenProvider", "ApplePay"}, {"mobileToken", "x"}}}}}};
  EXPECT_EQ(client_.gateway("clientPayment.do", wallet)["transactionStatus"], "APPROVED");
}

TEST_F(SandboxGatewayTest, UnknownPathsAndBadBodies) {
  // Here the operation's name is right but its folder is missing, so the path is unknown. The two
  // posts below reach a real operation and fail on the body: one is not JSON, the other is JSON
  // but not an object.
  EXPECT_EQ(client_.post("/zqv/api/v1/initPaymentWithCardTokenization.do", "{}", "application/json").status, 404);
  EXPECT_EQ(client_.post("/zqv/api/v1/clientPayment.do", "not json", "application/json").status, 400);
  EXPECT_EQ(client_.post("/zqv/api/v1/clientPayment.do", "[]", "application/json").status, 400);
}

TEST_F(SandboxGatewayTest, RecordsEveryRequestWithHeadersAndParsedBody) {
  json body = paymentInput(cardFor(CardPath::approved));
  client_.gateway("vremlo/initPaymentWithCardTokenization.do", body);
  client_.post("/acs/3ds1", "PaReq=a%2Bb&TermUrl=x", "application/x-www-form-urlencoded");
  // Waits up to five seconds for the form post to show up in the recorder before the records are
  // read.
  ASSERT_TRUE(sandbox_->waitForRequests("/acs/3ds1", 1, std::chrono::seconds(5)));
  // The name is given without its folders, yet the record found holds the full path.
  auto recorded = sandbox_->requestsTo("initPaymentWithCardTokenization.do");
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].path, "/zqv/api/v1/vremlo/initPaymentWithCardTokenization.do");
  EXPECT_EQ(recorded[0].method, "POST");
  EXPECT_EQ(recorded[0].json, body);
  EXPECT_EQ(recorded[0].status, 200);
  EXPECT_EQ(recorded[0].header("content-type"), "application/json");
  auto form = sandbox_->requestsTo("/acs/3ds1");
  ASSERT_EQ(form.size(), 1u);
  // A form body is recorded as JSON too, with its values decoded: a%2Bb becomes a+b. The TermUrl
  // in it is refused, but the request is recorded all the same.
  EXPECT_EQ(form[0].json["PaReq"], "a+b");
  EXPECT_TRUE(form[0].query.empty());
  client_.post("/zqv/api/threeDSecure/paymentResult.do?sessionToken=q%20s", "", "text/plain");
  auto page = sandbox_->requestsTo("paymentResult.do");
  ASSERT_EQ(page.size(), 1u);
  // The query is kept apart from the path as decoded pairs, so %20 shows as a space.
  EXPECT_EQ(page[0].query, (std::vector<std::pair<std::string, std::string>>{{"sessionToken", "q s"}}));
  // Sequence numbers grow in the order of arrival, so requests to different paths can be put in
  // order.
  EXPECT_LT(recorded[0].sequence, form[0].sequence);
  sandbox_->clearRecords();
  EXPECT_TRUE(sandbox_->requests().empty());
}

TEST_F(SandboxGatewayTest, OverridesAnswerInsteadOfTheGatewayForTheirCount) {
  // The fields are the status, the body, the content type, the delay and the number of requests to
  // serve, where -1 means until cleared.
  sandbox_->setGatewayOverride("vremlo/clientGetUserUPOs.do",
                               {500, "<html>down</html>", "text/html", std::chrono::milliseconds(0), 1});
  sandbox_->setGatewayOverride("getPaymentStatus", {409, "{}", "application/json", std::chrono::milliseconds(300), -1});
  Reply down = client_.post("/zqv/api/v1/vremlo/clientGetUserUPOs.do", R"({"sessionToken":"s","userTokenId":"u"})",
                            "application/json");
  EXPECT_EQ(down.status, 500);
  EXPECT_EQ(down.body, "<html>down</html>");
  Reply again = client_.post("/zqv/api/v1/vremlo/clientGetUserUPOs.do", R"({"sessionToken":"s","userTokenId":"u"})",
                             "application/json");
  // The count of 1 is used up, so the second request reaches the gateway itself again.
  EXPECT_EQ(again.status, 200);
  // Two rounds show that the endless answer outlasts its first use. The time is taken around the
  // whole request, so the 300 ms delay is a lower limit and a slow machine cannot break the check.
  for (int i = 0; i < 2; ++i) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client_.post("/zqv/api/v1/getPaymentStatus", R"({"sessionToken":"s"})", "application/json").status, 409);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  }
  sandbox_->clearGatewayOverrides();
  EXPECT_EQ(client_.post("/zqv/api/v1/getPaymentStatus", R"({"sessionToken":"s"})", "application/json").status, 200);
}

// Each queued answer serves its count of requests, in the order queued (the operation named with or without its
// folder), then the gateway answers as usual again.
TEST_F(SandboxGatewayTest, AnswersComeInTurnEachForItsCount) {
  // Taken before anything is queued, since the last request has to come back to this number. It
  // must not be negative, or the gateway's own answer would look the same as the scripted outage.
  const int usual = savedMethods();
  ASSERT_GE(usual, 0);
  sandbox_->queueGatewayOverride("clientGetUserUPOs.do", savedCards(200, 1));
  sandbox_->queueGatewayOverride("vremlo/clientGetUserUPOs.do", savedCards(1, 2));
  // An outage in the middle of the queue: savedMethods reports it as -1, and it must use up its
  // turn like any other answer.
  GatewayOverride down{503, "<html>down</html>", "text/html", std::chrono::milliseconds(0), 1};
  sandbox_->queueGatewayOverride("clientGetUserUPOs.do", down);
  sandbox_->queueGatewayOverride("clientGetUserUPOs.do", savedCards(1000, 1));
  std::vector<int> seen;
  for (int i = 0; i < 6; ++i) seen.push_back(savedMethods());
  // Six requests: 200 once, 1 twice, the outage, 1000 once, and then the gateway's own list.
  EXPECT_EQ(seen, (std::vector<int>{200, 1, 1, -1, 1000, usual}));
}

// An answer set for the operation takes the place of those queued; one that answers until cleared is the last.
TEST_F(SandboxGatewayTest, SetReplacesTheQueueAndAnEndlessAnswerEndsIt) {
  sandbox_->queueGatewayOverride("clientGetUserUPOs.do", savedCards(6, 1));
  sandbox_->queueGatewayOverride("clientGetUserUPOs.do", savedCards(12, 1));
  // Drops the queued answers of 6 and 12 and, with a count of -1, never runs out, so the 60 queued
  // after it gets no turn.
  sandbox_->setGatewayOverride("clientGetUserUPOs.do", savedCards(36, -1));
  sandbox_->queueGatewayOverride("clientGetUserUPOs.do", savedCards(60, 1));
  std::vector<int> seen;
  for (int i = 0; i < 3; ++i) seen.push_back(savedMethods());
  EXPECT_EQ(seen, (std::vector<int>{36, 36, 36}));
  sandbox_->clearGatewayOverrides();
  sandbox_->queueGatewayOverride("clientGetUserUPOs.do", savedCards(16, 1));
  // Shows that clearing also removed the waiting 60; had it stayed in the queue, it would have
  // been served before the 16.
  EXPECT_EQ(savedMethods(), 16) << "an answer queued after the others were cleared comes first";
}

}  // namespace
}  // namespace pelora::sandbox::testing
