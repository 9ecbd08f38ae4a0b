// End-to-end payments through the public entry points against the loopback sandbox over HTTPS: one case per path,
// checking the result object and the exact bodies the sandbox received.
#include <httplib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "PeloraLinquoSDK/flow/DeviceDetails.h"
#include "PeloraLinquoSDK/flow/GatewayCalls.h"
#include "PeloraLinquoSDK/flow/NativeThreeDSSetup.h"
#include "PeloraLinquoSDK/challenge-ui/ChallengeScreenHost.h"
#include "PeloraLinquoSDK/threeds/ChallengeExecutor.h"
#include "PeloraLinquoSDK/threeds/Transaction.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/flow/WebViewController.h"
#include "PeloraLinquoSDK/records/PeloraUICustomization.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/store/InMemoryUserDefaults.h"
#include "platform/store/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "platform/web/WebViewDriver.h"
#include "sandbox/Sandbox.h"
#include "sandbox/TestCards.h"
#include "tests/support/HostDoubles.h"
#include "tests/support/KitAgainstSandbox.h"
#include "PeloraLinquoSDK/testing/KitTesting.h"

namespace pelora {
namespace {

using nlohmann::json;
using flow::GatewayOperation;
using Result = PLOutput::PLOutputResult;
using testsupport::AnswerLog;
using std::chrono::milliseconds;

// Keeps one default session token for cases that don't care about it; cases that match URLs or
// bodies by session pass their own, as ThreeDSecure1ThroughTheWebPage does with "session-3ds1".
PLInput cardInput(const std::string& number, const std::string& session = "session-e2e") {
  return testsupport::cardPaymentInput(number, session);
}

// Plays the card holder's browser against the sandbox: posts forms, follows the pages the web view is shown.
class Browser {
 public:
  // Copies the settings, so a Browser needs nothing from the caller afterwards; the port and the
  // trust anchor path are read from the copy on each request.
  explicit Browser(const sandbox::SandboxSettings& settings) : settings_(settings) {}

  // What a case needs to take the next step: the raw HTML, the address the form posts to and its
  // hidden fields. After a failed request all three are empty, so the failure shows up in the
  // caller's next comparison or post.
  struct Page {
    std::string body;
    std::string action;
    std::map<std::string, std::string> fields;
  };

  // Sends the fields form-encoded and hands the answer to parse, so steps chain: the action and
  // fields of one page are the arguments of the next post. A new client per call carries no
  // cookies over; the state of the payment travels in hidden fields and query strings.
  Page post(const std::string& url, const std::map<std::string, std::string>& fields) {
    std::string path = url.substr(url.find('/', std::string("https://").size()));
    httplib::SSLClient client("127.0.0.1", settings_.port);
    client.set_ca_cert_path(settings_.trustAnchorPemPath.c_str());
    // Verification stays on against the sandbox's own trust anchor, so a bad certificate fails the
    // request and the page comes back empty.
    client.enable_server_certificate_verification(true);
    httplib::Params params(fields.begin(), fields.end());
    auto result = client.Post(path.c_str(), params);
    // A failed request converts to false; dereferencing it for the body would be invalid, so an
    // empty document is parsed instead.
    return parse(result ? result->body : "");
  }

  // Same route as post, for pages reached by address rather than by a form, such as the payment
  // result page.
  Page get(const std::string& url) {
    std::string path = url.substr(url.find('/', std::string("https://").size()));
    httplib::SSLClient client("127.0.0.1", settings_.port);
    client.set_ca_cert_path(settings_.trustAnchorPemPath.c_str());
    client.enable_server_certificate_verification(true);
    auto result = client.Get(path.c_str());
    return parse(result ? result->body : "");
  }

  static std::string unescape(std::string text) {
    // The ampersand has to come last. Escaped text "&amp;lt;" then becomes "&lt;", as a browser
    // would show it; with "&amp;" first, the new "&lt;" would be turned into "<" by a later round.
    const std::pair<const char*, const char*> entities[] = {
        {"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities) {
      // Goes on one character after the replacement, so its result is not read again: "&amp;amp;"
      // becomes "&amp;" and stays that way.
      for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1)) {
        text.replace(at, std::strlen(from), to);
      }
    }
    return text;
  }

  // Takes the text of one tag and returns the unescaped value between double quotes, or an empty
  // string when the attribute is absent.
  static std::string attribute(const std::string& tag, const std::string& name) {
    std::size_t at = tag.find(name + "=\"");
    if (at == std::string::npos) return "";
    // Steps over the name and the two characters =" that follow it. For action="/x" the value
    // starts 8 characters after the match.
    at += name.size() + 2;
    return unescape(tag.substr(at, tag.find('"', at) - at));
  }

  // A plain text scan, enough for the sandbox's simple pages. It takes the action from the first
  // form and the hidden inputs from the whole document, so a page is expected to hold one form.
  static Page parse(const std::string& html) {
    Page page{html, "", {}};
    std::size_t form = html.find("<form");
    // Cuts the opening tag out first, so that an attribute of a later element can't be taken for
    // the form's action.
    if (form != std::string::npos) page.action = attribute(html.substr(form, html.find('>', form) - form), "action");
    for (std::size_t at = html.find("<input"); at != std::string::npos; at = html.find("<input", at + 1)) {
      std::string tag = html.substr(at, html.find('>', at) - at);
      // Visible inputs are left out, since the card holder fills them in: the cases add "password"
      // or "otp" to the fields by hand before posting.
      if (tag.find("type=\"hidden\"") != std::string::npos) page.fields[attribute(tag, "name")] = attribute(tag, "value");
    }
    return page;
  }

  // The object the gateway's result page holds in `var response = ...;`, as the page's script would give it.
  static std::string responseText(const std::string& html) {
    std::size_t at = html.find("var response = ");
    if (at == std::string::npos) return "";
    at += std::string("var response = ").size();
    // Parsing and dumping gives compact JSON whatever the page's spacing, and throws if the page
    // holds something that isn't JSON. The result is text, which callers wrap in json(...) to get
    // a JSON string rather than an object.
    return json::parse(html.substr(at, html.find(";</script>", at) - at)).dump();
  }

 private:
  sandbox::SandboxSettings settings_;
};

// Common ground for the cases: a freshly set-up kit, a loopback sandbox that records the requests
// it receives, a log of the gateway's answers and a view controller to present from. A case starts
// an operation, pumps the main queue until its callback runs or a web page appears, then compares
// the output with log_ and the recorded bodies. Expected bodies are built from the same PLInput
// that was sent.
class FlowSandbox : public testsupport::SandboxSuite {
 protected:

  void SetUp() override {
    // The kit keeps its set-up in process-wide state, so it is reset before setup; otherwise a
    // case would inherit the environment and customization of the one before.
    resetPeloraLinquoForTesting();
    PeloraLinquo::setup(PeloraLinquo::Environment::integration, testsupport::hostCustomization());
    // Cases count requests and read them by index, so they need to start from an empty record.
    sandbox_->clearRecords();
    log_.install();
    presenter_ = std::make_shared<platform::ViewController>();
    presenter_->loadViewIfNeeded();
  }
  void TearDown() override {
    flow::setGatewayPosterForTesting(nullptr);
    // Runs what is still queued while log_ and presenter_ exist, since gtest destroys the fixture
    // after TearDown; leftover blocks would otherwise run in the next case.
    platform::MainQueue::shared().runUntilIdle();
  }

  template <class Pred>
  bool waitFor(Pred pred, milliseconds timeout = milliseconds(20000)) {
    return platform::MainQueue::shared().runUntil(pred, timeout);
  }

  // The index counts from 0 among the requests whose path ends in the suffix. When the request
  // never comes the result is a null JSON value, so the caller's comparison fails instead of
  // reading past the end.
  json recorded(const std::string& suffix, std::size_t index = 0) {
    // Requests the kit sent without waiting for their answer may still be on their way: wait for the record.
    sandbox_->waitForRequests(suffix, index + 1, milliseconds(5000));
    auto requests = sandbox_->requestsTo(suffix);
    return index < requests.size() ? requests[index].json : json();
  }

  // The card-tokenization body the kit must send for `input`.
  static json expectedInitBody(const PLInput& input, const char* source = "IOS_MOBILE_SDK_DIRECT") {
    json body = input.toJson();
    // Replaces just the 3-D Secure part of the card; the card data that came from the input stays
    // next to it.
    body["paymentOption"]["card"]["threeD"] = {{"sdk", {{"appSdkInterface", "01"}, {"appSdkUIType", "05"}}}};
    body["deviceDetails"] = DeviceDetails::current().toDictionary();
    body["sourceApplication"] = source;
    return body;
  }

  // Runs one payment to its end and returns its output, or null when a web page comes up first.
  // The web cases call the entry points themselves, because they need the output that arrives
  // after the page has been answered.
  std::shared_ptr<PLCreatePaymentOutput> pay(const PLInput& input, json additionalParams = json::object(),
                                             bool forceWeb = false) {
    std::shared_ptr<PLCreatePaymentOutput> result;
    int calls = 0;
    PeloraLinquo::createPayment(PLViewControllerOwner(presenter_), input, additionalParams, forceWeb,
                                [&](std::shared_ptr<PLCreatePaymentOutput> output) {
                                  // Hosts touch their screens from this callback, so the thread is
                                  // part of what is checked.
                                  EXPECT_TRUE(platform::isMainThread());
                                  ++calls;
                                  result = output;
                                });
    // The callback may already have run by now: a refused payment answers inside createPayment,
    // and the wait then ends at once.
    EXPECT_TRUE(waitFor([&] { return calls > 0 || page(); }));
    if (page()) return nullptr;  // a web step: the caller drives it
    EXPECT_EQ(calls, 1);
    return result;
  }

  // Finds the kit's web page as the top of a presented navigation controller. Both casts give null
  // for another type or for nothing presented, so it can serve as a wait condition.
  std::shared_ptr<WebViewController> page() {
    auto navigation = std::dynamic_pointer_cast<platform::NavigationController>(presenter_->presentedViewController());
    if (!navigation) return nullptr;
    auto top = std::dynamic_pointer_cast<WebViewController>(navigation->topViewController());
    // No real screen shows the controller here, so its view is loaded by hand; callers go on to
    // use its webView.
    if (top) top->loadViewIfNeeded();
    return top;
  }

  // Keeps the gateway's answers per operation in the order they came. sandbox_->clearRecords() is
  // a call on the sandbox, not on this log, so cases that loop take back() for the latest answer.
  AnswerLog log_;
  std::shared_ptr<platform::ViewController> presenter_;
};

TEST_F(FlowSandbox, Tokenize) {
  PLInput input = cardInput("4111111111111111");
  std::optional<std::string> token;
  std::optional<PLFailure> failure;
  int calls = 0;
  PeloraLinquo::tokenize(input, [&](auto t, auto f) {
    ++calls;
    token = t;
    failure = f;
  });
  ASSERT_TRUE(waitFor([&] { return calls > 0; }));
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(token);
  // The token is compared with the one in the gateway's own answer, so no fixed value has to be
  // known here.
  EXPECT_EQ(token, log_.at(GatewayOperation::initPaymentWithCardTokenization)["paymentOption"]["card"]["ccTempToken"]);
  EXPECT_FALSE(failure);
  EXPECT_EQ(recorded("initPaymentWithCardTokenization.do"), expectedInitBody(input));
  // Tokenizing alone must stop after the one request; a payment request following it would make
  // this 2.
  EXPECT_EQ(sandbox_->requests().size(), 1u);
  EXPECT_FALSE(PeloraLinquo::isTransactionInProgress());
}

// A payment after the server closed the kit's connections (as its idle time-out does between payments minutes
// apart) resumes the TLS session of the payment before: it costs no full handshake.
TEST_F(FlowSandbox, PaymentAfterClosedConnectionsResumesTheTlsSession) {
  // The frictionless card is approved without a challenge, so both payments run through pay with
  // no page to drive.
  const std::string card = sandbox::cardFor(sandbox::CardPath::frictionless);
  auto first = pay(cardInput(card, "session-tls-first"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->result(), Result::approved);
  sandbox_->closeConnections();
  // Taken after the first payment and after the connections were closed, so the difference to the
  // later count belongs to the second payment alone.
  const sandbox::TlsHandshakeCounts before = sandbox_->tlsHandshakes();
  auto second = pay(cardInput(card, "session-tls-second"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->result(), Result::approved);
  const sandbox::TlsHandshakeCounts after = sandbox_->tlsHandshakes();
  // Equality on the full count means each connection the second payment opened was resumed. The
  // resumed count has a lower bound only, because a payment sends several requests and may open
  // more than one connection.
  EXPECT_EQ(after.full, before.full);
  EXPECT_GE(after.resumed, before.resumed + 1);
}

// One row per ending of a payment without 3-D Secure. Code and description are empty for an
// approval, and the comparison then demands that the output carries neither.
struct PlainCase {
  const char* name;
  const char* card;
  Result result;
  std::optional<std::int64_t> code;
  std::optional<std::string> description;
};

TEST_F(FlowSandbox, PaymentsWithoutThreeDSecure) {
  const PlainCase cases[] = {
      {"approved", "4111111111111111", Result::approved, std::nullopt, std::nullopt},
      {"declined", "4000000000000002", Result::declined, -1, "Decline"},
      {"gateway error", "4000000000000010", Result::error, -1100, "Sandbox gateway error"},
  };
  for (const auto& c : cases) {
    // recorded() reads index 0 by default, so without this the second row would be compared with
    // the first row's request.
    sandbox_->clearRecords();
    PLInput input = cardInput(c.card);
    // The dotted key is a path: "userDetails.email" has to arrive as {"userDetails": {"email":
    // ...}}, while the plain key "customData" stays at the top level. The expected payment below
    // spells out both.
    json additional = {{"customData", "extra"}, {"userDetails.email", "a@b.example"}};
    auto output = pay(input, additional);
    ASSERT_TRUE(output) << c.name;
    EXPECT_EQ(output->result(), c.result) << c.name;
    EXPECT_EQ(output->errorCode(), c.code) << c.name;
    EXPECT_EQ(output->errorDescription(), c.description) << c.name;
    // The log grows by one payment answer per row, and the last one belongs to the current row.
    json answer = log_.answers[GatewayOperation::clientPayment].back();
    EXPECT_EQ(output->rawResult(), answer) << c.name;
    EXPECT_EQ(output->transactionId(), answer["transactionId"]) << c.name;
    // An error answer ends in the selection, which carries no card fields.
    if (c.result != Result::error) {
      // The test cards have 16 digits, so dropping 12 leaves the last four: "4000000000000002"
      // gives "0002".
      EXPECT_EQ(output->last4Digits(), std::string(c.card).substr(12)) << c.name;
    }

    // The expected body has neither "customData" nor "userDetails" added: the additional
    // parameters go into the payment request, not the tokenization.
    EXPECT_EQ(recorded("initPaymentWithCardTokenization.do"), expectedInitBody(input)) << c.name;
    json expectedPayment = input.toJson();
    expectedPayment["customData"] = "extra";
    expectedPayment["userDetails"] = {{"email", "a@b.example"}};
    expectedPayment["deviceDetails"] = DeviceDetails::current().toDictionary();
    expectedPayment["sourceApplication"] = "IOS_MOBILE_SDK_DIRECT";
    // "v2supported" false: no 3-D Secure block and no related transaction.
    EXPECT_EQ(recorded("clientPayment.do"), expectedPayment) << c.name;
  }
}

TEST_F(FlowSandbox, ThreeDSecure1ThroughTheWebPage) {
  PLInput input = cardInput("4000000000000028", "session-3ds1");
  int calls = 0;
  std::shared_ptr<PLCreatePaymentOutput> output;
  PeloraLinquo::createPayment(PLViewControllerOwner(presenter_), input, json::object(), false,
                              [&](std::shared_ptr<PLCreatePaymentOutput> o) {
                                ++calls;
                                output = o;
                              });
  ASSERT_TRUE(waitFor([&] { return page() != nullptr; }));
  auto web = page()->webView;
  // Tells the web view that its first load took place; the navigations further down follow from
  // there.
  platform::WebViewDriver::commitLoad(web);
  // The browser's part: the form the page loaded goes to the ACS, the ACS's answer to the return page.
  Browser browser(sandbox_->settings());
  auto form = Browser::parse(*platform::WebViewDriver::lastHTML(*web));
  auto acsPage = browser.post(form.action, form.fields);
  // The Browser does the real HTTP exchange and the web view is merely told where it went. The two
  // must move in step, since the controller follows the payment by the addresses it sees.
  platform::WebViewDriver::navigate(web, form.action);
  auto fields = acsPage.fields;
  fields["password"] = "1234";
  auto autoPost = browser.post(acsPage.action, fields);
  // The ACS has to send the holder back to the return address the kit put in the form. Asserted
  // before going on, because the remaining steps post to it.
  ASSERT_EQ(autoPost.action, form.fields["TermUrl"]);
  browser.post(autoPost.action, autoPost.fields);
  platform::WebViewDriver::navigate(web, autoPost.action);
  // The result page is found by session token, so this must be the token given to cardInput above.
  std::string resultUrl = sandbox_->settings().apiRootUrl + "/threeDSecure/paymentResult.do?sessionToken=session-3ds1";
  auto resultPage = browser.get(resultUrl);
  platform::WebViewDriver::navigate(web, resultUrl);
  // No script engine runs here: the value the page's script would yield is read from the HTML and
  // handed to the web view, which lets the controller finish.
  ASSERT_TRUE(platform::WebViewDriver::completeScript(web, json(Browser::responseText(resultPage.body))));
  ASSERT_TRUE(waitFor([&] { return calls > 0; }));
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(output);
  EXPECT_EQ(output->result(), Result::approved);
  EXPECT_EQ(output->last4Digits(), "0028");
  EXPECT_EQ((*output->rawResult())["result"], "APPROVED");
  EXPECT_EQ((*output->rawResult())["transactionStatus"], "APPROVED");
  // The kit must take its page down again before or with the result.
  EXPECT_FALSE(presenter_->presentedViewController());

  json init = log_.at(GatewayOperation::initPaymentWithCardTokenization);
  json expectedPayment = input.toJson();
  expectedPayment["deviceDetails"] = DeviceDetails::current().toDictionary();
  expectedPayment["sourceApplication"] = "IOS_MOBILE_SDK_DIRECT";
  // Whole-body equality also proves what is absent: on this path the payment carries no 3-D Secure
  // block and no related transaction.
  EXPECT_EQ(recorded("clientPayment.do"), expectedPayment);
  EXPECT_EQ(form.fields["TermUrl"],
            sandbox_->settings().apiRootUrl + "/threeDSecure/completePayment.do?sessionToken=session-3ds1");
  // The form must carry the request from the payment answer unchanged, which also exercises the
  // unescaping in Browser.
  EXPECT_EQ(form.fields["PaReq"], log_.at(GatewayOperation::clientPayment)["paymentOption"]["card"]["threeD"]["paRequest"]);
  EXPECT_FALSE(init.is_null());
}

TEST_F(FlowSandbox, ForcedWebThreeDSecure2) {
  PLInput input = cardInput("4000000000001000", "session-fw");
  int calls = 0;
  std::shared_ptr<PLAuthenticate3dOutput> output;
  // The last flag forces the web route for a card that NativeChallengeThenFinalRequest takes
  // through the native challenge.
  PeloraLinquo::authenticate3d(PLViewControllerOwner(presenter_), input, json::object(), true,
                               [&](std::shared_ptr<PLAuthenticate3dOutput> o) {
                                 ++calls;
                                 output = o;
                               });
  ASSERT_TRUE(waitFor([&] { return page() != nullptr; }));
  auto web = page()->webView;
  platform::WebViewDriver::commitLoad(web);
  Browser browser(sandbox_->settings());
  auto form = Browser::parse(*platform::WebViewDriver::lastHTML(*web));
  // The "creq" field tells a 3-D Secure 2 form from the version 1 form, which carries "PaReq" and
  // "TermUrl".
  ASSERT_TRUE(form.fields.count("creq"));
  auto acsPage = browser.post(form.action, form.fields);
  auto fields = acsPage.fields;
  fields["otp"] = "1234";
  auto autoPost = browser.post(acsPage.action, fields);
  // Unlike version 1, the answer to this post already holds the response object, so no separate
  // result page is fetched.
  auto returnPage = browser.post(autoPost.action, autoPost.fields);
  platform::WebViewDriver::navigate(web, autoPost.action);
  ASSERT_TRUE(platform::WebViewDriver::completeScript(web, json(Browser::responseText(returnPage.body))));
  ASSERT_TRUE(waitFor([&] { return calls > 0; }));
  ASSERT_TRUE(output);
  EXPECT_EQ(output->result(), Result::approved);
  EXPECT_EQ(output->eci(), "05");
  EXPECT_EQ(output->isLiabilityOnIssuer(), true);
  // A forced-web authentication reports the transaction of the authorisation answer.
  json authorisation = log_.at(GatewayOperation::clientAuthorize3d);
  EXPECT_EQ(output->transactionId(), authorisation["transactionId"]);
  EXPECT_EQ(output->ccTempToken(),
            log_.at(GatewayOperation::initPaymentWithCardTokenization)["paymentOption"]["card"]["ccTempToken"]);

  json init = log_.at(GatewayOperation::initPaymentWithCardTokenization);
  json request = recorded("clientAuthorize3d.do");
  json expected = input.toJson();
  expected["deviceDetails"] = DeviceDetails::current().toDictionary();
  expected["sourceApplication"] = "IOS_MOBILE_SDK_DIRECT";
  expected["relatedTransactionId"] = init["transactionId"];
  json block = request["paymentOption"]["card"]["threeD"];
  // The block is copied from the request itself, so the equality below checks everything around
  // it. Its own contents are checked afterwards, with the sizes catching an extra or missing key.
  expected["paymentOption"]["card"]["threeD"] = block;
  EXPECT_EQ(request, expected);
  EXPECT_EQ(block["platformType"], "02");
  EXPECT_EQ(block["methodCompletionInd"], "U");
  EXPECT_EQ(block["version"], "2.1.0");
  EXPECT_EQ(block["notificationURL"],
            sandbox_->settings().apiRootUrl + "/threeDSecure/completeVerify3d.do?sessionToken=session-fw");
  EXPECT_EQ(block["browserDetails"].size(), 10u);
  // The four values checked above plus "browserDetails".
  EXPECT_EQ(block.size(), 5u);
}

// Whether the engine can make a transaction for the sandbox's directory server (it lands separately).
bool engineMakesTransactions(const sandbox::DirectoryServerInfo& ds) {
  try {
    auto text = ds.publicKeyText;
    // Drops a prefix that ends in a colon: "abc:KEY" gives "KEY". Without a colon find returns
    // npos, npos + 1 wraps to 0 and the whole text is used. The probe closes its transaction at
    // once, so none stays open for the case that follows.
    NativeThreeDSSetup::run(ds.id, text.substr(text.find(':') + 1), 5).transaction->close();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

TEST_F(FlowSandbox, ThreeDSecure2Frictionless) {
  if (!engineMakesTransactions(sandbox_->settings().directoryServers.front())) {
    GTEST_SKIP() << "the 3-D Secure engine cannot create transactions in this build";
  }
  for (const char* card : {"4000000000000036", "4000000000000044"}) {
    sandbox_->clearRecords();
    PLInput input = cardInput(card);
    auto output = pay(input);
    ASSERT_TRUE(output) << card;
    EXPECT_EQ(output->result(), Result::approved)
        << card << " " << output->errorCode().value_or(0) << " " << output->errorDescription().value_or("");
    json init = log_.answers[GatewayOperation::initPaymentWithCardTokenization].back();
    json answerThreeD = init["paymentOption"]["card"]["threeD"];
    json request = recorded("clientPayment.do");
    json sdk = request["paymentOption"]["card"]["threeD"]["sdk"];
    // The directory server decrypted the device data the engine encrypted for it.
    auto checks = sandbox_->deviceDataChecks();
    // One payment must deliver one set of device data. Asserted, since the next lines read element
    // 0.
    ASSERT_EQ(checks.size(), 1u) << card;
    EXPECT_TRUE(checks[0].ok()) << card << " " << (checks[0].problems.empty() ? "" : checks[0].problems[0]);
    EXPECT_EQ(checks[0].directoryServerId, answerThreeD["directoryServerId"]) << card;

    json expected = input.toJson();
    expected["deviceDetails"] = DeviceDetails::current().toDictionary();
    expected["sourceApplication"] = "IOS_MOBILE_SDK_DIRECT";
    expected["relatedTransactionId"] = init["transactionId"];
    expected["directoryServerId"] = answerThreeD["directoryServerId"];
    std::string keyText = answerThreeD["directoryServerPublicKey"];
    // The request carries the key without the prefix it has in the answer, cut the same way as in
    // engineMakesTransactions.
    expected["directoryServerPublicKey"] = keyText.substr(keyText.find(':') + 1);
    // The "sdk" part comes from the request itself because the engine makes its values anew for a
    // transaction; the lines after the comparison check its size and the fields that are fixed.
    expected["paymentOption"]["card"]["threeD"] = {
        {"platformType", "01"},
        {"methodCompletionInd", "U"},
        {"version", "2.1.0"},
        {"v2AdditionalParams", {{"appSdkInterface", "01"}, {"appSdkUIType", "05"}, {"challengeWindowSize", "05"}}},
        {"sdk", sdk}};
    EXPECT_EQ(request, expected) << card;
    EXPECT_EQ(sdk.size(), 9u) << card;
    EXPECT_EQ(sdk["messageVersion"], "2.1.0") << card;
    EXPECT_EQ(sdk["maxTimeout"], "5") << card;
    EXPECT_EQ(sdk["appSdkInterface"], "01") << card;
    EXPECT_EQ(sdk["appSdkUIType"], "05") << card;
    // "ephemPubKey" is a string that contains JSON, not a nested object, so it is parsed once more
    // before the curve name is looked up.
    EXPECT_TRUE(json::parse(sdk["ephemPubKey"].get<std::string>()).contains("crv")) << card;
  }
}

// Stands in for the challenge screens: answers each text challenge with the sandbox's code through the executor.
class AnsweringScreens : public ChallengeScreenHost {
 public:
  explicit AnsweringScreens(std::atomic<int>& shown) : shown_(shown) {}
  // Answers straight from the call that should show the screen, so the challenge runs on without
  // any user. Without an executor nothing is submitted, and the case would run into its time-out.
  void show(ChallengeType type, const CRes&, bool, const std::shared_ptr<Transaction>& transaction) override {
    ++shown_;
    EXPECT_EQ(type, ChallengeType::text);
    if (auto executor = transaction->challengeExecutor()) executor->submitChallengeDataEntry("1234");
  }
  void dismiss() override {}

 private:
  // Refers to the test's counter. The factory makes a new object per call, so the count has to
  // live outside them to cover the whole run.
  std::atomic<int>& shown_;
};

TEST_F(FlowSandbox, NativeChallengeThenFinalRequest) {
  if (!engineMakesTransactions(sandbox_->settings().directoryServers.front())) {
    GTEST_SKIP() << "the 3-D Secure engine cannot create transactions in this build";
  }
  std::atomic<int> shown{0};
  ChallengeScreenHost::setFactory([&shown] { return std::make_shared<AnsweringScreens>(shown); });
  // Both entry points share the challenge and differ in the request after it: a second
  // clientPayment for a payment, verify3d for an authentication.
  for (bool isPayment : {false, true}) {
    sandbox_->clearRecords();
    shown = 0;
    PLInput input = cardInput("4000000000001000", isPayment ? "session-native-pay" : "session-native-auth");
    std::shared_ptr<PLOutput> output;
    int calls = 0;
    // Takes the base type, to which both output types convert, so one callback serves both entry
    // points.
    auto record = [&](std::shared_ptr<PLOutput> o) {
      EXPECT_TRUE(platform::isMainThread());
      ++calls;
      output = o;
    };
    if (isPayment) {
      PeloraLinquo::createPayment(PLViewControllerOwner(presenter_), input, json::object(), false, record);
    } else {
      PeloraLinquo::authenticate3d(PLViewControllerOwner(presenter_), input, json::object(), false, record);
    }
    // Allows more time than the default, as the challenge adds exchanges between the two gateway
    // requests.
    ASSERT_TRUE(waitFor([&] { return calls > 0; }, milliseconds(30000))) << isPayment;
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->result(), Result::approved)
        << output->errorCode().value_or(0) << " " << output->errorDescription().value_or("");
    EXPECT_GE(shown.load(), 1);
    EXPECT_TRUE(sandbox_->violations().empty());
    EXPECT_FALSE(PeloraLinquo::isTransactionInProgress());

    json init = log_.answers[GatewayOperation::initPaymentWithCardTokenization].back();
    // front() is the answer that led to the challenge. The log isn't cleared between the two
    // passes, but each operation occurs in one of them, so the first entry belongs to this pass.
    json challengeAnswer = log_.answers[isPayment ? GatewayOperation::clientPayment
                                                  : GatewayOperation::clientAuthorize3d].front();
    if (isPayment) {
      // The final payment: the payment request less its 3-D Secure block, related to the payment answer.
      sandbox_->waitForRequests("clientPayment.do", 2, milliseconds(5000));
      auto payments = sandbox_->requestsTo("clientPayment.do");
      ASSERT_EQ(payments.size(), 2u);
      json expected = payments[0].json;
      expected["paymentOption"]["card"].erase("threeD");
      expected["relatedTransactionId"] = challengeAnswer["transactionId"];
      EXPECT_EQ(payments[1].json, expected);
      // The host gets the answer to the final payment, not the earlier one that asked for the
      // challenge.
      EXPECT_EQ(output->rawResult(), log_.answers[GatewayOperation::clientPayment].back());
    } else {
      // verify3d: eight keys of the first request and the authorisation's transaction.
      json first = expectedInitBody(input);
      json expected = json::object();
      for (const char* key : {"clientRequestId", "sessionToken", "userTokenId", "merchantId", "merchantSiteId",
                              "amount", "currency", "paymentOption"}) {
        expected[key] = first[key];
      }
      expected["relatedTransactionId"] = challengeAnswer["transactionId"];
      expected["sourceApplication"] = "IOS_MOBILE_SDK_DIRECT";
      EXPECT_EQ(recorded("verify3d"), expected);
      // Back to the concrete type, since the token isn't read through PLOutput.
      auto auth = std::dynamic_pointer_cast<PLAuthenticate3dOutput>(output);
      ASSERT_TRUE(auth);
      EXPECT_EQ(auth->ccTempToken(), init["paymentOption"]["card"]["ccTempToken"]);
      EXPECT_EQ(output->rawResult(), log_.answers[GatewayOperation::verify3d].back());
    }
  }
  // The factory refers to the local counter, so it must not stay installed once this function has
  // returned.
  ChallengeScreenHost::setFactory(nullptr);
}

TEST_F(FlowSandbox, UnsendableBodiesEndWithAnError) {
  // Text that is not UTF-8 cannot be sent: the operation ends with an error result instead of hanging.
  std::shared_ptr<PLCreatePaymentOutput> output;
  int calls = 0;
  // The byte 0xFF occurs in no valid UTF-8 text. As part of the session token it is already in the
  // first body, so the failure comes before anything is sent.
  PeloraLinquo::createPayment(PLViewControllerOwner(presenter_), cardInput("4111111111111111", "bad\xff"),
                              json::object(), false, [&](auto o) {
                                ++calls;
                                output = o;
                              });
  EXPECT_EQ(calls, 1);  // before the call returns
  ASSERT_TRUE(output);
  EXPECT_EQ(output->errorCode(), 10002);
  EXPECT_FALSE(PeloraLinquo::isTransactionInProgress());

  calls = 0;
  // Here the bad text is in the additional parameters, which first appear in the payment request.
  // Tokenization therefore still goes through and the payment body is the one that fails, hence
  // the different code and no recorded clientPayment.
  output = pay(cardInput("4111111111111111"), {{"customData", "bad\xff"}});
  ASSERT_TRUE(output);
  EXPECT_EQ(output->errorCode(), 10001);
  EXPECT_EQ(output->errorDescription(), "Internal error");
  EXPECT_TRUE(sandbox_->requestsTo("clientPayment.do").empty());
  // The failed operation must give up the busy flag, or later payments would be refused with
  // 10000.
  EXPECT_FALSE(PeloraLinquo::isTransactionInProgress());
}

TEST_F(FlowSandbox, RefusalMatrix) {
  PLInput input = cardInput("4111111111111111");
  // Starts with zero calls and no code, so a callback that didn't run can be told from one that
  // ran with the wrong code.
  struct Outcome {
    int calls = 0;
    std::optional<std::int64_t> code;
  };
  // Tries the three entry points in the current state. Payment and authentication must report the
  // given code; tokenization reports 10001 for either cause, as an invalid-input failure.
  auto refuseAll = [&](std::int64_t expectedCode) {
    Outcome payment, authentication, tokenization;
    PeloraLinquo::createPayment(PLViewControllerOwner(presenter_), input, json::object(), false,
                                [&](std::shared_ptr<PLCreatePaymentOutput> o) {
                                  ++payment.calls;
                                  payment.code = o->errorCode();
                                });
    PeloraLinquo::authenticate3d(PLViewControllerOwner(presenter_), input, json::object(), false,
                                 [&](std::shared_ptr<PLAuthenticate3dOutput> o) {
                                   ++authentication.calls;
                                   authentication.code = o->errorCode();
                                 });
    // Passes a source other than the default on purpose: the busy part below looks for this tag in
    // the running payment.
    PeloraLinquo::tokenize(input, SourceApplication::fields, [&](auto token, auto failure) {
      ++tokenization.calls;
      EXPECT_FALSE(token);
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->kind(), PLFailure::Kind::invalidInput);
      tokenization.code = failure->code();
    });
    // Refusals answer before the call returns.
    EXPECT_EQ(payment.calls, 1);
    EXPECT_EQ(authentication.calls, 1);
    EXPECT_EQ(tokenization.calls, 1);
    EXPECT_EQ(payment.code, expectedCode);
    EXPECT_EQ(authentication.code, expectedCode);
    EXPECT_EQ(tokenization.code, 10001);
  };

  // Not set up (and only the environment set).
  resetPeloraLinquoForTesting();
  refuseAll(10008);
  // An environment without a customization isn't a complete set-up, so the same refusal is
  // expected.
  PeloraLinquo::setEnvironment(std::optional(PeloraLinquo::Environment::integration));
  refuseAll(10008);
  EXPECT_TRUE(sandbox_->requests().empty());

  // Busy: a payment is running.
  PeloraLinquo::setup(PeloraLinquo::Environment::integration, testsupport::hostCustomization());
  sandbox_->setGatewayOverride("clientPayment.do", {200, "", "application/json", milliseconds(300), 1});
  int running = 0;
  std::shared_ptr<PLCreatePaymentOutput> runningResult;
  PeloraLinquo::createPayment(PLViewControllerOwner(presenter_), input, json::object(), false,
                              [&](std::shared_ptr<PLCreatePaymentOutput> o) {
                                ++running;
                                runningResult = o;
                              });
  // The flag is up as soon as createPayment returns, with the main queue not yet run, so a second
  // tap in the same turn is refused too.
  EXPECT_TRUE(PeloraLinquo::isTransactionInProgress());
  refuseAll(10000);
  ASSERT_TRUE(waitFor([&] { return running > 0; }));
  sandbox_->clearGatewayOverrides();
  EXPECT_EQ(running, 1);
  EXPECT_EQ(runningResult->errorCode(), 9999);  // the delayed empty answer is no answer
  // The refused tokenization wrote its tag: the running payment's later request carries it.
  EXPECT_EQ(recorded("clientPayment.do")["sourceApplication"], "IOS_MOBILE_SDK_FIELDS");
  // The tokenization body was built before the refused call changed the tag, so it still has the
  // first value: the two requests of one payment differ here.
  EXPECT_EQ(recorded("initPaymentWithCardTokenization.do")["sourceApplication"], "IOS_MOBILE_SDK_DIRECT");
  EXPECT_FALSE(PeloraLinquo::isTransactionInProgress());
}

// Set-up without a customization is set-up with the kit's default look: payments go through, and the customization
// is one without any of the host's choices. Clearing the customization afterwards still unsets the kit.
TEST_F(FlowSandbox, SetUpWithoutACustomizationPaysWithTheDefaultLook) {
  resetPeloraLinquoForTesting();
  PeloraLinquo::setup(PeloraLinquo::Environment::integration, nullptr);
  auto output = pay(cardInput("4111111111111111"));
  ASSERT_TRUE(output);
  EXPECT_EQ(output->result(), Result::approved) << output->errorCode().value_or(0) << " "
                                                << output->errorDescription().value_or("");
  EXPECT_EQ(sandbox_->requestsTo("clientPayment.do").size(), 1u);
  auto look = PeloraLinquo::customization();
  ASSERT_TRUE(look);
  EXPECT_FALSE(look->logo());
  EXPECT_FALSE(look->toolbarCustomization());
  EXPECT_FALSE(look->labelCustomization());
  EXPECT_FALSE(look->textBoxCustomization());
  EXPECT_TRUE(look->buttonCustomizations().empty());

  // Passing null means different things in the two calls: setup puts a default look in place,
  // while this one leaves the kit without a customization and so not set up.
  PeloraLinquo::setCustomization(nullptr);
  output = pay(cardInput("4111111111111111"));
  ASSERT_TRUE(output);
  EXPECT_EQ(output->errorCode(), 10008);
  // Still the one request of the first payment: the refused one sent nothing.
  EXPECT_EQ(sandbox_->requestsTo("clientPayment.do").size(), 1u);
}

TEST_F(FlowSandbox, PaymentStartedFromACallbackIsAccepted) {
  PLInput input = cardInput("4111111111111111");
  std::vector<std::shared_ptr<PLCreatePaymentOutput>> results;
  PeloraLinquo::createPayment(PLViewControllerOwner(presenter_), input, json::object(), false,
                              [&](std::shared_ptr<PLCreatePaymentOutput> first) {
                                results.push_back(first);
                                // The kit has to lower its busy flag before it calls the host. If
                                // it did so afterwards, the payment started on the next line would
                                // be refused with 10000.
                                EXPECT_FALSE(PeloraLinquo::isTransactionInProgress());
                                PeloraLinquo::createPayment(PLViewControllerOwner(presenter_), cardInput("4000000000000002"),
                                                            json::object(), false,
                                                            [&](std::shared_ptr<PLCreatePaymentOutput> second) {
                                                              results.push_back(second);
                                                            });
                              });
  ASSERT_TRUE(waitFor([&] { return results.size() == 2; }));
  // Approved first and declined second shows that each callback got the result of its own payment.
  EXPECT_EQ(results[0]->result(), Result::approved);
  EXPECT_EQ(results[1]->result(), Result::declined);
  EXPECT_TRUE(sandbox_->waitForRequests("clientPayment.do", 2, std::chrono::milliseconds(5000)));
  EXPECT_EQ(sandbox_->requestsTo("clientPayment.do").size(), 2u);
}

}  // namespace
}  // namespace pelora
