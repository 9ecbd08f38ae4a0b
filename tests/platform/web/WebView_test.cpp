/*
 * Drives a web view without a real engine: the test starts a load or a script, and WebViewDriver
 * then plays the engine's part by committing, navigating, failing or answering. A commit asks the
 * navigation delegate, and only its allow moves the view's address and reports a finish. The
 * recording delegate keeps what it was asked and told in lists, which the tests compare after each
 * step. Scripts wait in the view until the driver answers them, or fail through the main queue
 * once the view is destroyed.
 */
#include <gtest/gtest.h>

#include "platform/dispatch/Dispatch.h"
#include "platform/web/WebViewDriver.h"
#include "platform/testing/PlatformTesting.h"

namespace pelora::platform {
namespace {

// Allows only about:blank and the base address; records everything.
class Delegate : public NavigationDelegate {
 public:
  void decidePolicyFor(WebView&, const NavigationAction& action,
                       std::function<void(NavigationActionPolicy)> decisionHandler) override {
    asked.push_back(action.request.url);
    // Deferred mode leaves the navigation undecided until the test calls the kept handler. A
    // further request overwrites it, so a test copies the handler out first when it needs an older
    // one.
    if (deferred) {
      later = std::move(decisionHandler);
      return;
    }
    bool ok = action.request.url == "about:blank" || action.request.url.rfind("https://gateway.example/", 0) == 0;
    decisionHandler(ok ? NavigationActionPolicy::allow : NavigationActionPolicy::cancel);
  }
  void didFinish(WebView& view, const Navigation&) override { finished.push_back(view.url().value_or("")); }
  void didFail(WebView&, const Navigation&, const WebError& e) override { failed.push_back(e.message); }
  void didFailProvisionalNavigation(WebView&, const Navigation&, const WebError& e) override {
    // The prefix tells failures before a commit from later ones, as both kinds share one list.
    failed.push_back("provisional " + e.message);
  }
  bool deferred = false;
  std::function<void(NavigationActionPolicy)> later;
  std::vector<std::string> asked, finished, failed;
};

class WebViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The main queue is shared by the whole process; work left by an earlier test must not run in
    // this one.
    resetMainQueueForTesting();
    web = std::make_shared<WebView>();
    delegate = std::make_shared<Delegate>();
    web->setNavigationDelegate(delegate);
  }
  std::shared_ptr<WebView> web;
  std::shared_ptr<Delegate> delegate;
};

TEST_F(WebViewTest, HtmlLoadPolicyAndFinishRoundTrip) {
  web->loadHTMLString("<form id='f'></form>", std::nullopt);
  EXPECT_TRUE(web->isLoading());
  EXPECT_FALSE(web->url());
  EXPECT_EQ(WebViewDriver::lastHTML(*web), "<form id='f'></form>");
  EXPECT_FALSE(WebViewDriver::lastBaseURL(*web));
  EXPECT_TRUE(delegate->asked.empty());  // nothing happens until the driver lets it

  // With a delegate that answers at once, the commit has already finished the load when it
  // returns.
  EXPECT_EQ(WebViewDriver::commitLoad(web), NavigationActionPolicy::allow);
  EXPECT_EQ(web->url(), "about:blank");
  EXPECT_FALSE(web->isLoading());
  EXPECT_EQ(delegate->finished, std::vector<std::string>{"about:blank"});

  // The page navigates away: the delegate cancels, nothing finishes, the address stays.
  EXPECT_EQ(WebViewDriver::navigate(web, "https://emv3ds/challenge?data=1"), NavigationActionPolicy::cancel);
  EXPECT_EQ(web->url(), "about:blank");
  EXPECT_EQ(delegate->finished.size(), 1u);
  EXPECT_EQ(delegate->asked.back(), "https://emv3ds/challenge?data=1");

  // A base address takes the place of about:blank, both in the question to the delegate and as the
  // view's address.
  web->loadHTMLString("<p>", std::string("https://gateway.example/zqv/api/"));
  WebViewDriver::commitLoad(web);
  EXPECT_EQ(web->url(), "https://gateway.example/zqv/api/");
  WebViewDriver::finishNavigation(web, "https://gateway.example/term?x=1");
  // The delegate records view.url() at the time of the call, so the address has to change before
  // didFinish runs.
  EXPECT_EQ(delegate->finished.back(), "https://gateway.example/term?x=1");
}

TEST_F(WebViewTest, RequestsStopAndFailures) {
  URLRequest request;
  request.url = "https://pay.example/redirect";
  request.timeoutInterval = std::chrono::seconds(60);
  web->load(request);
  EXPECT_EQ(WebViewDriver::lastRequest(*web)->url, "https://pay.example/redirect");
  web->stopLoading();
  EXPECT_FALSE(WebViewDriver::commitLoad(web));  // nothing pending any more
  EXPECT_TRUE(delegate->finished.empty());

  web->load(request);
  // The first failure ends a load not yet committed and is reported as provisional. The second
  // finds none pending and arrives through didFail, hence "late" without the prefix.
  WebViewDriver::failNavigation(web, WebError{"net", -1009, "offline"});
  WebViewDriver::failNavigation(web, WebError{"net", -1, "late"});
  EXPECT_EQ(delegate->failed, (std::vector<std::string>{"provisional offline", "late"}));
}

TEST_F(WebViewTest, LateDecisionsApplyOnceAndOnlyToTheirNavigation) {
  delegate->deferred = true;
  web->loadHTMLString("<p>", std::nullopt);
  EXPECT_FALSE(WebViewDriver::commitLoad(web));  // undecided
  // Copied so that the same handler can be called twice.
  auto decide = delegate->later;
  decide(NavigationActionPolicy::allow);
  decide(NavigationActionPolicy::allow);  // a second call changes nothing
  EXPECT_EQ(delegate->finished.size(), 1u);

  web->loadHTMLString("<a>", std::nullopt);
  WebViewDriver::commitLoad(web);
  // Belongs to the second load; the third one, started below, has not been committed and so has
  // asked nothing yet.
  auto stale = delegate->later;
  web->loadHTMLString("<b>", std::nullopt);  // superseded before the decision
  stale(NavigationActionPolicy::allow);
  EXPECT_EQ(delegate->finished.size(), 1u);
  // The stale allow neither finishes the newer load nor ends it.
  EXPECT_TRUE(web->isLoading());
}

TEST_F(WebViewTest, ScriptsAreAnsweredByTheDriverOnly) {
  std::vector<std::string> seen;
  // Turns each answer into one string, the error taking precedence, so that a single list shows
  // both the order and the kind of the answers.
  auto record = [&](std::optional<nlohmann::json> result, std::optional<WebError> error) {
    if (error) seen.push_back("error " + error->message);
    else if (!result) seen.push_back("none");
    else seen.push_back(result->dump());
  };
  web->evaluateJavaScript("JSON.stringify(response)", record);
  web->evaluateJavaScript("document.title", record);
  web->evaluateJavaScript("JSON.stringify(response)", record);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(WebViewDriver::pendingScripts(*web).size(), 3u);

  // Naming the source answers the second script while the first still waits. The next two calls
  // use up the remaining pair, so the fourth finds nothing to answer and returns false.
  EXPECT_TRUE(WebViewDriver::completeScript(web, nlohmann::json("{\"status\":\"APPROVED\"}"), "document.title"));
  EXPECT_TRUE(WebViewDriver::completeScript(web, std::nullopt));
  EXPECT_TRUE(WebViewDriver::failScript(web, WebError{"js", 4, "ReferenceError"}));
  EXPECT_FALSE(WebViewDriver::completeScript(web, nlohmann::json(1)));
  // The result is a JSON string, not an object, so dump() adds outer quotes and escapes the inner
  // ones.
  EXPECT_EQ(seen, (std::vector<std::string>{"\"{\\\"status\\\":\\\"APPROVED\\\"}\"", "none", "error ReferenceError"}));
}

TEST_F(WebViewTest, UnansweredScriptsFailWhenTheViewGoes) {
  int errors = 0;
  web->evaluateJavaScript("1", [&](auto, std::optional<WebError> e) { errors += e ? 1 : 0; });
  // Destroys the view, as the fixture holds the only reference to it.
  web.reset();
  EXPECT_EQ(errors, 0);  // not from inside the destructor
  MainQueue::shared().runUntilIdle();
  EXPECT_EQ(errors, 1);
}

TEST_F(WebViewTest, UserScriptsAndUserAgent) {
  WebViewConfiguration config;
  config.userContentController->addUserScript({"var meta = 1;", UserScript::InjectionTime::atDocumentEnd, true});
  auto configured = std::make_shared<WebView>(Rect(), config);
  // Fatal on failure, since the next line reads element 0.
  ASSERT_EQ(configured->configuration().userContentController->userScripts().size(), 1u);
  EXPECT_TRUE(configured->configuration().userContentController->userScripts()[0].forMainFrameOnly);
  EXPECT_TRUE(configured->userAgent());
  // The default is looked up at each call, not copied at construction: clearing it also changes a
  // view that already exists.
  WebView::setDefaultUserAgent(std::nullopt);
  EXPECT_FALSE(configured->userAgent());
  configured->setCustomUserAgent("Custom");
  EXPECT_EQ(configured->userAgent(), "Custom");
  // The default is static and outlives this test, so leaving it cleared would carry over into
  // later ones.
  WebView::setDefaultUserAgent("Mozilla/5.0 (X11; Linux x86_64)");
  configured->scrollView()->setContentInsetAdjustmentBehavior(ScrollView::ContentInsetAdjustmentBehavior::automatic);
  EXPECT_EQ(configured->scrollView()->superview(), configured);
}

}  // namespace
}  // namespace pelora::platform
