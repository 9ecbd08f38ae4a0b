// The web 3-D Secure page driven through the headless web view: form, return-page recognition, result reading and
// the three reports.
#include <gtest/gtest.h>

#include "FlowTestSupport.h"
#include "PeloraLinquoSDK/flow/MobileSDKInternal.h"
#include "PeloraLinquoSDK/flow/WebForm.h"
#include "PeloraLinquoSDK/flow/WebViewController.h"
#include "PeloraLinquoSDK/gateway/GatewaySettings.h"
#include "PeloraLinquoSDK/records/PLAuthenticate3dOutput.h"
#include "platform/ui/NavigationController.h"
#include "platform/web/WebViewDriver.h"

namespace pelora {
namespace {

using namespace pelora::testing;
using platform::WebViewDriver;
using Result = PLOutput::PLOutputResult;

// Runs whole card operations against a scripted gateway and drives the web page they open,
// checking what reaches the operation's completion. start() queues the gateway's answers, launches
// the operation and drains the main queue; page() then finds the web controller under the
// presenter. The tests play navigations and script results through WebViewDriver and look in
// results, draining first where the report waits for the page to go. MobileSDKInternal and
// GatewaySettings hold state beyond one test, so SetUp resets both.
class WebPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MobileSDKInternal::shared()->resetForTesting();
    GatewaySettings::resetForTesting();
    presenter = std::make_shared<platform::ViewController>();
    presenter->loadViewIfNeeded();
  }
  void TearDown() override {
    MobileSDKInternal::shared()->resetForTesting();
    // Runs what is still queued while the fixture is alive: the completion captures this, so a
    // block run later would write to a destroyed results.
    drainMain();
  }

  // Starts an operation whose payment answer asks for the web page.
  void start(bool isPayment, json threeD, bool v2 = false, json paymentAnswerExtra = json::object()) {
    // Both answers are queued before the start, because the one drain below carries the operation
    // through both requests.
    gateway.script(GatewayOperation::initPaymentWithCardTokenization,
                   initAnswer({{"v2supported", v2}}));
    json answer = {{"transactionStatus", "REDIRECT"}, {"transactionId", "T1"},
                   {"paymentOption", {{"card", {{"threeD", threeD}}}}}};
    // Replaces whole top-level keys: an extra paymentOption would displace the threeD object
    // above, not merge with it.
    answer.update(paymentAnswerExtra);
    paymentAnswer = answer;
    gateway.script(isPayment ? GatewayOperation::clientPayment : GatewayOperation::clientAuthorize3d, answer);
    auto internal = MobileSDKInternal::shared();
    internal->setOperationFields(nullptr, v2, isPayment);
    // Appends instead of keeping the last output, so a second report shows up as a size of 2.
    internal->startCardTransaction(presenter, makeInput("S 1"), json::object(), isPayment,
                                   [this](std::shared_ptr<PLOutput> output) { results.push_back(output); });
    drainMain();
  }

  // Null when the presenter shows no navigation controller or another kind of screen is on top.
  // Loads the view itself, since no window does so here.
  std::shared_ptr<WebViewController> page() {
    auto navigation = std::dynamic_pointer_cast<platform::NavigationController>(presenter->presentedViewController());
    if (!navigation) return nullptr;
    auto top = std::dynamic_pointer_cast<WebViewController>(navigation->topViewController());
    if (top) top->loadViewIfNeeded();
    return top;
  }

  // The address that marks the end of the challenge. Its token is start()'s session "S 1"
  // percent-encoded, so the two must change together.
  std::string termUrl(bool isPayment) {
    return GatewaySettings::apiRootURL() +
           (isPayment ? "/threeDSecure/completePayment.do?sessionToken=S%201"
                      : "/threeDSecure/completeVerify3d.do?sessionToken=S%201");
  }

  // The ampersand and the quote are there to make the form escape its values.
  json threeD1 = {{"acsUrl", "https://acs.example/pa?x=1&y=2"}, {"paRequest", "PA\"R"}};
  std::shared_ptr<platform::ViewController> presenter;
  FakeGateway gateway;
  json paymentAnswer;
  std::vector<std::shared_ptr<PLOutput>> results;
};

TEST_F(WebPageTest, PaymentReadsThePageAfterTheReturnPage) {
  start(true, threeD1);
  auto shown = page();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->title(), "Secure Checkout");
  auto web = shown->webView;
  ASSERT_TRUE(web);
  EXPECT_EQ(WebViewDriver::lastHTML(*web), threeDS1Form("https://acs.example/pa?x=1&y=2", "PA\"R", termUrl(true)));
  // The check above builds its expectation with the form builder itself, so only this one pins the
  // escaping: & must come out as &amp;.
  EXPECT_NE(WebViewDriver::lastHTML(*web)->find("action=\"https://acs.example/pa?x=1&amp;y=2\""), std::string::npos);
  EXPECT_EQ(WebViewDriver::lastBaseURL(*web), GatewaySettings::apiBaseURL());
  ASSERT_EQ(web->configuration().userContentController->userScripts().size(), 1u);

  WebViewDriver::commitLoad(web);
  WebViewDriver::navigate(web, "https://acs.example/challenge");
  EXPECT_TRUE(WebViewDriver::pendingScripts(*web).empty());
  // An added parameter does not stop the address from counting as the return page.
  WebViewDriver::navigate(web, termUrl(true) + "&extra=1");
  EXPECT_TRUE(WebViewDriver::pendingScripts(*web).empty());  // the return page itself is not read
  WebViewDriver::navigate(web, GatewaySettings::apiRootURL() + "/threeDSecure/result.do");
  ASSERT_EQ(WebViewDriver::pendingScripts(*web), std::vector<std::string>{"JSON.stringify(response)"});
  // The script yields text, not an object: json(...) around a raw string makes a JSON string,
  // which is then parsed as JSON.
  WebViewDriver::completeScript(web, json(R"({"result":"APPROVED","transactionId":"P1"})"));
  EXPECT_TRUE(results.empty());  // reported once the page has gone
  drainMain();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]->result(), Result::approved);
  EXPECT_EQ(results[0]->transactionId(), "P1");
  // The page called it "result"; the raw result carries the value as transactionStatus.
  EXPECT_EQ((*results[0]->rawResult())["transactionStatus"], "APPROVED");
  EXPECT_FALSE(presenter->presentedViewController());
  EXPECT_FALSE(MobileSDKInternal::shared()->internalWebViewControllerDelegate());
}

TEST_F(WebPageTest, AuthenticationReadsTheReturnPage) {
  start(false, threeD1);
  auto web = page()->webView;
  WebViewDriver::commitLoad(web);
  // No further navigation is needed: authentication reads the return page itself, where a payment
  // waits for the page after it.
  WebViewDriver::navigate(web, termUrl(false));
  WebViewDriver::completeScript(web, json(R"({"result":"DECLINED","errCode":"1004","errorDescription":"d"})"));
  drainMain();
  ASSERT_EQ(results.size(), 1u);
  auto output = std::dynamic_pointer_cast<PLAuthenticate3dOutput>(results[0]);
  ASSERT_TRUE(output);
  EXPECT_EQ(output->result(), Result::declined);
  // The page sends errCode as the text "1004"; the output holds it as a number.
  EXPECT_EQ(output->errorCode(), 1004);
  EXPECT_FALSE(output->transactionId());  // 3-D Secure 1 authentication: only the page's own
  EXPECT_EQ(output->ccTempToken(), "tok");
}

TEST_F(WebPageTest, ForcedWebPostsTheCReq) {
  // With v2 on and a cReq in place of paRequest, the page gets the 3-D Secure 2 form.
  start(true, {{"acsUrl", "https://acs.example/creq"}, {"cReq", "C<R>"}}, true);
  auto web = page()->webView;
  EXPECT_EQ(WebViewDriver::lastHTML(*web), threeDS2Form("https://acs.example/creq", "C<R>"));
  WebViewDriver::commitLoad(web);
  WebViewDriver::navigate(web, termUrl(true));
  WebViewDriver::navigate(web, GatewaySettings::apiRootURL() + "/done");
  // This page uses transactionStatus where the first test's used "result", and it gives no
  // transactionId.
  WebViewDriver::completeScript(web, json(R"({"transactionStatus":"APPROVED","eci":"05"})"));
  drainMain();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]->result(), Result::approved);
  EXPECT_EQ(results[0]->transactionId(), "T1");  // from the answer that asked for the page
}

TEST_F(WebPageTest, CancelReportsBeforeThePageGoes) {
  start(true, threeD1);
  auto shown = page();
  WebViewDriver::commitLoad(shown->webView);
  ASSERT_TRUE(shown->navigationItem().rightBarButtonItem);
  EXPECT_EQ(shown->navigationItem().rightBarButtonItem->title(), "Cancel");
  shown->navigationItem().rightBarButtonItem->tap();
  // Checked without draining: cancelling reports within the tap, while a result read from the page
  // waits for the dismissal.
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]->result(), Result::cancelled);
  EXPECT_EQ(results[0]->errorCode(), 10003);
  EXPECT_EQ(results[0]->errorDescription(), "User cancelled");
  EXPECT_EQ(results[0]->transactionId(), "T1");
  // The page gave no result, so the raw result is the gateway's answer that asked for it.
  EXPECT_EQ(results[0]->rawResult(), paymentAnswer);
  drainMain();
  EXPECT_FALSE(presenter->presentedViewController());
  // The finished dismissal must not report a second time.
  EXPECT_EQ(results.size(), 1u);
}

TEST_F(WebPageTest, ScriptErrorReportsFailure) {
  start(false, threeD1);
  auto web = page()->webView;
  WebViewDriver::navigate(web, termUrl(false));
  WebViewDriver::failScript(web, platform::WebError{"WKErrorDomain", 4, "ReferenceError: response"});
  drainMain();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]->result(), Result::error);
  EXPECT_EQ(results[0]->errorCode(), 10002);
  EXPECT_EQ(results[0]->errorDescription(), "Internal error, Failed to verufy user");
  // Unlike a result read from the page in authentication, a failure takes its id from the
  // gateway's answer.
  EXPECT_EQ(results[0]->transactionId(), "T1");
}

TEST_F(WebPageTest, CancelAfterAResultChangesNothing) {
  start(false, threeD1);
  auto shown = page();
  WebViewDriver::navigate(shown->webView, termUrl(false));
  WebViewDriver::completeScript(shown->webView, json(R"({"result":"APPROVED"})"));
  // The result is taken but not yet reported, as nothing has drained since; a late cancel must
  // neither replace it nor add a second report.
  shown->close();  // during the dismissal
  drainMain();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]->result(), Result::approved);
}

TEST_F(WebPageTest, PagesThatAreNotTheGatewaysAreNotRead) {
  start(true, threeD1);
  auto web = page()->webView;
  // Another letter case is not the return page; an address holding it further on is not either.
  std::string upper = termUrl(true);
  // 15 is the length of "completePayment", so only the letter case changes.
  upper.replace(upper.find("completePayment"), 15, "COMPLETEPAYMENT");
  WebViewDriver::navigate(web, upper);
  WebViewDriver::navigate(web, "https://acs.example/?next=" + termUrl(true));
  WebViewDriver::navigate(web, "https://acs.example/other");
  EXPECT_TRUE(WebViewDriver::pendingScripts(*web).empty());
  // Armed by the real return page, a page of another origin is still not read.
  WebViewDriver::navigate(web, termUrl(true));
  WebViewDriver::navigate(web, "https://acs.example/forged");
  EXPECT_TRUE(WebViewDriver::pendingScripts(*web).empty());
  // The forged page did not use up the arming: the next page on the gateway's origin is read,
  // which leaves a script to complete.
  WebViewDriver::navigate(web, GatewaySettings::apiRootURL() + "/end");
  // A JSON array is not a result: nothing happens and Cancel still works.
  WebViewDriver::completeScript(web, json("[1]"));
  drainMain();
  EXPECT_TRUE(results.empty());
  page()->close();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]->result(), Result::cancelled);
}

TEST_F(WebPageTest, NoPageCanBeShown) {
  struct Case {
    const char* name;
    json threeD;
    bool dropPresenter;
    std::int64_t code;
  } cases[] = {
      {"presenter gone", {{"acsUrl", "https://acs.example"}, {"paRequest", "P"}}, true, 10002},
      {"plain http ACS", {{"acsUrl", "http://acs.example"}, {"paRequest", "P"}}, false, 10002},
      {"script address", {{"acsUrl", "javascript:alert(1)"}, {"paRequest", "P"}}, false, 10002},
  };
  for (const auto& c : cases) {
    // Each case expects exactly one report and needs a presenter that shows nothing yet.
    results.clear();
    presenter = std::make_shared<platform::ViewController>();
    if (c.dropPresenter) {
      // start() drains before it returns, too late to drop the presenter, so its steps are
      // repeated here.
      gateway.script(GatewayOperation::initPaymentWithCardTokenization, initAnswer({{"v2supported", false}}));
      gateway.script(GatewayOperation::clientPayment, {{"transactionStatus", "REDIRECT"},
                                                       {"transactionId", "T1"},
                                                       {"paymentOption", {{"card", {{"threeD", c.threeD}}}}}});
      MobileSDKInternal::shared()->setOperationFields(nullptr, false, true);
      std::weak_ptr<platform::ViewController> weak = presenter;
      MobileSDKInternal::shared()->startCardTransaction(
          weak, makeInput(), json::object(), true, [this](std::shared_ptr<PLOutput> o) { results.push_back(o); });
      // Dropped after the start but before the drain, so the weak pointer is already empty when
      // the page is due to be shown.
      presenter.reset();
      drainMain();
    } else {
      start(true, c.threeD);
    }
    ASSERT_EQ(results.size(), 1u) << c.name;
    EXPECT_EQ(results[0]->errorCode(), c.code) << c.name;
    EXPECT_EQ(results[0]->errorDescription(), "Internal error") << c.name;
  }
}

}  // namespace
}  // namespace pelora
