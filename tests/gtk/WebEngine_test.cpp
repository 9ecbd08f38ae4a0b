// Issuer pages through the real web engine (WebKitGTK) against the sandbox: the kit's web page flows end with their
// one result on the main thread, and the navigation hook decides every navigation the page makes.
#include <httplib.h>

#include <gtest/gtest.h>

#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/flow/WebViewController.h"
#include "PeloraLinquoSDK/records/PeloraUICustomization.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/NavigationController.h"
#include "sandbox/Sandbox.h"
#include "platform/gtk/GtkDisplay.h"
#include "tests/gtk/KitOnScreen.h"
#include "tests/gtk/PersonAtKeyboard.h"  // last: X11 macros

namespace pelora {
namespace {

using nlohmann::json;
using Result = PLOutput::PLOutputResult;
using testsupport::KitOnScreen;
using testsupport::endsWith;
using testsupport::runScript;
using testsupport::runUntil;

// A page here starts the web engine's processes and crosses them several times over HTTPS: on a machine with every
// core busy that takes many times its usual few seconds, so a wait for the page allows minutes.
constexpr std::chrono::milliseconds kPageBudget = std::chrono::minutes(2);
bool waitFor(const std::function<bool()>& predicate) { return runUntil(predicate, kPageBudget); }

// Records what the page asks and refuses the challenge pseudo-address and the auto-close page, as the kit's pages do.
class Recorder : public platform::NavigationDelegate {
 public:
  void decidePolicyFor(platform::WebView&, const platform::NavigationAction& action,
                       std::function<void(platform::NavigationActionPolicy)> decisionHandler) override {
    EXPECT_TRUE(platform::isMainThread());
    asked.push_back(action.request.url);
    std::string lower = action.request.url;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool stop = lower.rfind("https://emv3ds/challenge", 0) == 0 || endsWith(lower, "/autoclose.html");
    if (stop) stopped.push_back(action.request.url);
    decisionHandler(stop ? platform::NavigationActionPolicy::cancel : platform::NavigationActionPolicy::allow);
  }
  void didFinish(platform::WebView& view, const platform::Navigation&) override {
    finished.push_back(view.url().value_or(""));
  }
  void didFail(platform::WebView&, const platform::Navigation&, const platform::WebError& e) override {
    failed.push_back(e.message);
  }
  void didFailProvisionalNavigation(platform::WebView&, const platform::Navigation&,
                                    const platform::WebError& e) override {
    failed.push_back(e.message);
  }
  std::vector<std::string> asked, stopped, finished, failed;
};

class WebEngine : public testsupport::KitOnScreen {
 protected:
  void TearDown() override {
    KitOnScreen::TearDown();
    if (testsupport::gtkBackend(nullptr)) runUntil([] { return false; }, std::chrono::milliseconds(1));
  }

  std::shared_ptr<WebViewController> page() {
    auto navigation = std::dynamic_pointer_cast<platform::NavigationController>(host_->presentedViewController());
    if (!navigation) return nullptr;
    auto top = std::dynamic_pointer_cast<WebViewController>(navigation->topViewController());
    if (top) top->loadViewIfNeeded();
    return top;
  }

  // Waits for the page at `suffix` to finish loading, then fills and submits its form as the card holder would.
  void answerIssuerPage(const std::shared_ptr<platform::WebView>& web, const std::string& suffix,
                        const std::string& field, const std::string& value) {
    ASSERT_TRUE(waitFor([&] { return endsWith(web->url(), suffix) && !web->isLoading(); }))
        << "the page stayed at " << web->url().value_or("(none)");
    auto answer = runScript(web, "document.querySelector('input[name=" + field + "]').value = '" + value +
                                     "'; document.forms[0].submit(); 'sent'");
    ASSERT_FALSE(answer.error) << answer.error->message;
    EXPECT_EQ(answer.result, json("sent"));
  }

};

// Runs first: once a test has accepted the sandbox's certificate on the kit's anchors, the process keeps it.
// Only https pages load, and a certificate outside the system store and the kit's anchors is refused.
TEST_F(WebEngine, RefusesPlainHttpAndUntrustedCertificates) {
  auto web = std::make_shared<platform::WebView>();
  auto recorder = std::make_shared<Recorder>();
  web->setNavigationDelegate(recorder);
  web->load({"http://127.0.0.1:1/page"});
  runUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_TRUE(recorder->asked.empty());  // refused before the hook is asked
  EXPECT_TRUE(recorder->finished.empty()) << recorder->finished.front();

  platform::NetSettings::setExtraTrustAnchorsFile("");
  web->load({sandbox_->settings().gatewayUrl + "/autoclose.html?fresh"});
  bool failed = waitFor([&] { return !recorder->failed.empty(); });
  testsupport::pointKitAtSandbox(sandbox_->settings());
  ASSERT_TRUE(failed);
  EXPECT_TRUE(recorder->finished.empty()) << recorder->finished.front();
}

// A script's result comes from the page: read within the same size and depth caps as any answer from outside.
TEST_F(WebEngine, ScriptResultsPastTheCapsReadAsNoValue) {
  auto web = std::make_shared<platform::WebView>();
  web->loadHTMLString("<html><body>caps</body></html>", std::nullopt);
  ASSERT_TRUE(runUntil([&] { return !web->isLoading(); }));
  EXPECT_EQ(runScript(web, "[[1], {'a': 'b'}]").result, json::parse(R"([[1], {"a": "b"}])"));
  for (const char* script : {"let a = 1; for (let i = 0; i < 200; ++i) a = [a]; a", "'x'.repeat(2 * 1024 * 1024)"}) {
    SCOPED_TRACE(script);
    auto answer = runScript(web, script);
    EXPECT_FALSE(answer.error);
    EXPECT_FALSE(answer.result);
  }
}

TEST_F(WebEngine, ThreeDSecure1PagePostsBackToItsReturnPage) {
  int calls = 0;
  bool onMain = false;
  std::shared_ptr<PLCreatePaymentOutput> output;
  PeloraLinquo::createPayment(PLViewControllerOwner(host_), cardInput("4000000000000028", "session-gtk-3ds1"),
                              json::object(), false, [&](std::shared_ptr<PLCreatePaymentOutput> o) {
                                ++calls;
                                onMain = platform::isMainThread();
                                output = o;
                              });
  ASSERT_TRUE(waitFor([&] { return page() != nullptr || calls > 0; }));
  ASSERT_EQ(calls, 0) << (output ? output->errorDescription().value_or("?") : std::string("no output"));
  auto web = page()->webView;
  answerIssuerPage(web, "/acs/3ds1", "password", "1234");
  ASSERT_TRUE(waitFor([&] { return calls > 0 && !host_->presentedViewController(); }));
  runUntil([] { return false; }, std::chrono::milliseconds(200));  // nothing else arrives
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(onMain);
  ASSERT_TRUE(output);
  EXPECT_EQ(output->result(), Result::approved);
  EXPECT_EQ(output->last4Digits(), "0028");
}

TEST_F(WebEngine, ForcedWebChallenge) {
  int calls = 0;
  bool onMain = false;
  std::shared_ptr<PLAuthenticate3dOutput> output;
  PeloraLinquo::authenticate3d(PLViewControllerOwner(host_), cardInput("4000000000001000", "session-gtk-fw"),
                               json::object(), true, [&](std::shared_ptr<PLAuthenticate3dOutput> o) {
                                 ++calls;
                                 onMain = platform::isMainThread();
                                 output = o;
                               });
  ASSERT_TRUE(waitFor([&] { return page() != nullptr; }));
  answerIssuerPage(page()->webView, "/acs/browser", "otp", "1234");
  ASSERT_TRUE(waitFor([&] { return calls > 0 && !host_->presentedViewController(); }));
  runUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(onMain);
  ASSERT_TRUE(output);
  EXPECT_EQ(output->result(), Result::approved);
  EXPECT_EQ(output->eci(), "05");
}

// A person closes the issuer page's window (what its close button and Alt+F4 do): the same as its Cancel, one
// cancelled result on the main thread, however often they ask.
TEST_F(WebEngine, ClosingTheIssuerPageWindowCancelsIt) {
  testsupport::PersonAtKeyboard person;
  if (!person.ready()) GTEST_SKIP() << "no X connection for XTest";
  int calls = 0;
  bool onMain = false;
  std::shared_ptr<PLAuthenticate3dOutput> output;
  PeloraLinquo::authenticate3d(PLViewControllerOwner(host_), cardInput("4000000000001000", "session-gtk-close"),
                               json::object(), true, [&](std::shared_ptr<PLAuthenticate3dOutput> o) {
                                 ++calls;
                                 onMain = platform::isMainThread();
                                 output = o;
                               });
  GtkWindow* window = nullptr;
  ASSERT_TRUE(waitFor([&] {
    window = page() ? platform::GtkDisplay::shared().windowFor(*page()) : nullptr;
    return window && gtk_widget_get_mapped(GTK_WIDGET(window));
  }));
  person.closeWindow(window);
  person.closeWindow(window);
  ASSERT_TRUE(waitFor([&] { return calls > 0 && !host_->presentedViewController(); }));
  runUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(onMain);
  ASSERT_TRUE(output);
  EXPECT_EQ(output->result(), Result::cancelled);
}

// The web view on its own: an HTML challenge's form submits to the pseudo-address, which the hook stops; the
// address arrives lower-cased with the form's data.
TEST_F(WebEngine, HtmlChallengeFormSubmitsToThePseudoAddress) {
  auto web = std::make_shared<platform::WebView>();
  auto recorder = std::make_shared<Recorder>();
  web->setNavigationDelegate(recorder);
  web->loadHTMLString(
      "<!DOCTYPE html><html><body><form action=\"HTTPS://EMV3DS/challenge\" method=\"get\">"
      "<input name=\"otp\" type=\"text\"><button type=\"submit\">Submit</button></form></body></html>",
      std::nullopt);
  ASSERT_TRUE(waitFor([&] { return !recorder->finished.empty(); }));
  auto answer = runScript(web, "document.querySelector('input[name=otp]').value = '1234'; "
                               "document.querySelector('button').click(); document.title");
  ASSERT_FALSE(answer.error);
  ASSERT_TRUE(waitFor([&] { return !recorder->stopped.empty(); }));
  runUntil([] { return false; }, std::chrono::milliseconds(200));
  ASSERT_EQ(recorder->stopped.size(), 1u);
  EXPECT_EQ(recorder->stopped[0], "https://emv3ds/challenge?otp=1234");
  EXPECT_EQ(web->url(), "about:blank");  // the page never left
  EXPECT_TRUE(recorder->failed.empty()) << recorder->failed.front();
}

// The checkout's redirect page: the provider's page refreshes to the auto-close page, which the hook catches.
TEST_F(WebEngine, RedirectPageReachesTheAutoClosePage) {
  httplib::SSLClient client("127.0.0.1", sandbox_->settings().port);
  client.set_ca_cert_path(sandbox_->settings().trustAnchorPemPath.c_str());
  json body = {{"sessionToken", "session-gtk-apm"},
               {"paymentOption", {{"alternativePaymentMethod", {{"paymentMethod", "apmgw_sandbox"}}}}}};
  auto answer = client.Post("/zqv/api/v1/clientPayment.do", body.dump(), "application/json");
  ASSERT_TRUE(answer);
  auto redirect = json::parse(answer->body, nullptr, false)["paymentOption"]["redirectUrl"];
  ASSERT_TRUE(redirect.is_string()) << answer->body;

  auto web = std::make_shared<platform::WebView>();
  auto recorder = std::make_shared<Recorder>();
  web->setNavigationDelegate(recorder);
  web->load({redirect.get<std::string>()});
  ASSERT_TRUE(waitFor([&] { return !recorder->stopped.empty(); }));
  EXPECT_EQ(recorder->stopped[0], sandbox_->settings().gatewayUrl + "/autoclose.html");
  EXPECT_EQ(recorder->asked.front(), redirect.get<std::string>());
  EXPECT_TRUE(recorder->failed.empty());
}

}  // namespace
}  // namespace pelora
