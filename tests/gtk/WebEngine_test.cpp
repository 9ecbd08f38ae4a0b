// Issuer pages through the real web engine (WebKitGTK) against the sandbox: the kit's web page flows end with their
// one result on the main thread, and the navigation hook decides every navigation the page makes.
#include <httplib.h>
#include <webkit/webkit.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "PeloraLinquoSDK/challenge-ui/ChallengeScreenHost.h"
#include "PeloraLinquoSDK/challenge-ui/ProgressDialog.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/flow/WebViewController.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutWebViewController.h"
#include "PeloraLinquoSDK/records/PeloraUICustomization.h"
#include "examples/window/CardsScreen.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/NavigationController.h"
#include "platform/testing/PlatformTesting.h"
#include "sandbox/HtmlEscape.h"
#include "sandbox/Sandbox.h"
#include "sandbox/SandboxCrypto.h"
#include "sandbox/TestCards.h"
#include "platform/gtk/GtkDisplay.h"
#include "tests/gtk/KitOnScreen.h"
#include "tests/support/LoopbackHttpsServer.h"
#include "tests/support/LoopbackTcpServer.h"
#include "tests/support/TestPki.h"
#include "tests/gtk/IssuerPageOnScreen.h"  // last, with the next: X11 macros
#include "tests/gtk/PersonAtKeyboard.h"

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

// An issuer's access control server of the test's own, on "localhost" under certificate authorities of its own, while
// the sandbox gateway keeps its return pages on 127.0.0.1 under the sandbox's. It takes the kit's form (PaReq with its
// TermUrl, or creq), sends the browser on with a redirect to its code page, served by another of its servers under
// another authority, and once the code is sent posts its answer to the return page, as an issuer does. It counts every
// request its servers receive, by method and path.
class IssuerAcs {
 public:
  IssuerAcs(const testsupport::TestPki& formsPki, const testsupport::TestPki& pagesPki)
      : forms_(formsPki), pages_(pagesPki) {
    auto& s = forms_.server();
    s.Post("/acs/3ds1", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      count(req);
      paReq_ = req.get_param_value("PaReq");
      termUrl_ = req.get_param_value("TermUrl");
      res.set_redirect(pageUrl("/acs/3ds1/code"), 303);
    });
    s.Post("/acs/browser", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      count(req);
      creq_ = req.get_param_value("creq");
      res.set_redirect(pageUrl("/acs/browser/code"), 303);
    });
    for (const auto& [kind, field] : {std::pair{"3ds1", "password"}, std::pair{"browser", "otp"}}) {
      std::string path = std::string("/acs/") + kind;
      pages_.server().Get(path + "/code", [this, path, field = std::string(field)](const httplib::Request& req,
                                                                                   httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mutex_);
        count(req);
        res.set_content("<!DOCTYPE html><html><body><h3>Test Bank</h3><form method=\"post\" action=\"" +
                            url(path + "/submit") + "\"><input name=\"" + field +
                            "\" type=\"text\"><button type=\"submit\">Submit</button></form></body></html>",
                        "text/html; charset=UTF-8");
      });
    }
    s.Post("/acs/3ds1/submit", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      count(req);
      std::string paRes = (req.get_param_value("password") == "1234" ? "PARES.Y." : "PARES.N.") + paReq_;
      res.set_content(postingPage(termUrl_, "PaRes", paRes), "text/html; charset=UTF-8");
    });
    s.Post("/acs/browser/submit", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      count(req);
      auto decoded = sandbox::crypto::base64UrlDecode(creq_);
      json creq = decoded ? json::parse(*decoded, nullptr, false) : json();
      json cres = {{"threeDSServerTransID", creq.value("threeDSServerTransID", "")},
                   {"acsTransID", creq.value("acsTransID", "")},
                   {"messageType", "CRes"},
                   {"messageVersion", "2.1.0"},
                   {"challengeCompletionInd", "Y"},
                   {"transStatus", req.get_param_value("otp") == "1234" ? "Y" : "N"}};
      res.set_content(postingPage(notificationUrl_, "cres", sandbox::crypto::base64UrlEncode(cres.dump())),
                      "text/html; charset=UTF-8");
    });
    forms_.start();
    pages_.start();
  }

  // An address on the server that takes the forms, and on the one that serves the code pages.
  std::string url(const std::string& path) const { return "https://localhost:" + std::to_string(forms_.port()) + path; }
  std::string pageUrl(const std::string& path) const {
    return "https://localhost:" + std::to_string(pages_.port()) + path;
  }
  // Where a browser challenge's answer goes: the notification address the payment gave the gateway.
  void setNotificationUrl(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    notificationUrl_ = address;
  }
  std::map<std::string, int> received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
  }

 private:
  void count(const httplib::Request& req) { ++received_[req.method + " " + req.path]; }
  static std::string postingPage(const std::string& action, const std::string& name, const std::string& value) {
    return "<!DOCTYPE html><html><body onload=\"document.forms[0].submit()\"><form method=\"post\" action=\"" +
           sandbox::htmlEscape(action) + "\"><input type=\"hidden\" name=\"" + name + "\" value=\"" +
           sandbox::htmlEscape(value) + "\"></form></body></html>";
  }

  testsupport::LoopbackHttpsServer forms_, pages_;
  mutable std::mutex mutex_;
  std::map<std::string, int> received_;
  std::string paReq_, termUrl_, creq_, notificationUrl_;
};

// A page loading in a view of its own, as each issuer page the kit presents does.
struct PageInAView {
  std::shared_ptr<platform::WebView> web = std::make_shared<platform::WebView>();
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  explicit PageInAView(const platform::URLRequest& request) {
    web->setNavigationDelegate(recorder);
    web->load(request);
  }
  // What the view shows once the load ended: the page's first heading, or "refused" when the load failed and the view
  // holds nothing of the page.
  std::string shown() {
    if (!waitFor([&] { return !recorder->finished.empty() || !recorder->failed.empty(); })) return "(no answer)";
    std::string heading;
    auto readHeading = [&] {
      auto answer = runScript(web, "var h = document.querySelector('h1'); h ? h.textContent : ''");
      heading = answer.result && answer.result->is_string() ? answer.result->get<std::string>() : "(no answer)";
      return heading;
    };
    if (recorder->failed.empty()) return readHeading();
    return waitFor([&] { return readHeading().empty(); }) ? "refused" : "refused, yet showing " + heading;
  }
};

// A page of a bank's own under a certificate authority of its own, counting the requests its server receives.
struct BankPage {
  explicit BankPage(const testsupport::TestPki& pki, const std::string& heading = "Bank") : server(pki) {
    std::string html = "<!DOCTYPE html><html><body><h1>" + heading + "</h1></body></html>";
    server.server().Get("/issuer", [html, asked = asked](const httplib::Request&, httplib::Response& res) {
      ++*asked;
      res.set_content(html, "text/html; charset=UTF-8");
    });
    server.start();
  }
  std::string url() const { return server.baseUrl() + "/issuer"; }
  testsupport::LoopbackHttpsServer server;
  std::shared_ptr<std::atomic<int>> asked = std::make_shared<std::atomic<int>>(0);
};

// The working folder changed for a while, back as it was with the object.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(before_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path before_;
};

// A page server of the test's own under `pki` whose requests for "/issuer" are held unanswered until the test lets them
// go, as at the latest when it goes, then answered with `html`, `answerAfter` after they came. It also serves a file
// the engine does not show ("/download") at once, and counts what pages post to "/posted".
class HeldPageServer {
 public:
  HeldPageServer(const testsupport::TestPki& pki, const std::string& html,
                 std::chrono::milliseconds answerAfter = std::chrono::milliseconds(0))
      : server_(pki) {
    server_.server().Get("/issuer", [this, html, answerAfter](const httplib::Request&, httplib::Response& res) {
      auto came = std::chrono::steady_clock::now();
      std::unique_lock<std::mutex> lock(mutex_);
      if (++asked_ == 1) firstAskedAt_ = came;
      released_.wait(lock, [&] { return release_; });
      released_.wait_until(lock, came + answerAfter, [&] { return stopping_; });
      res.set_content(html, "text/html; charset=UTF-8");
    });
    server_.server().Get("/download", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(64, 'x'), "application/octet-stream");
    });
    server_.server().Post("/posted", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      ++posted_;
      res.set_content("posted", "text/plain");
    });
    server_.start();
  }
  // The server waits for its handlers when it stops: they are let go first.
  ~HeldPageServer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      release_ = stopping_ = true;
    }
    released_.notify_all();
    server_.stop();
  }
  HeldPageServer(const HeldPageServer&) = delete;
  HeldPageServer& operator=(const HeldPageServer&) = delete;

  std::string url(const std::string& path = "/issuer") const { return server_.baseUrl() + path; }
  int port() const { return server_.port(); }
  void letGo() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      release_ = true;
    }
    released_.notify_all();
  }
  // The requests for the page it has had, and when the first came.
  int asked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_;
  }
  std::chrono::steady_clock::time_point firstAskedAt() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return firstAskedAt_;
  }
  int posted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return posted_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
  bool stopping_ = false;
  int asked_ = 0;
  int posted_ = 0;
  std::chrono::steady_clock::time_point firstAskedAt_;
  testsupport::LoopbackHttpsServer server_;
};

// A door to the server at `port` that lets nothing through until `held` after its first connection came: a page's
// certificate check (and the engine connecting ahead) waits there that long, and later connections pass at once.
std::unique_ptr<testsupport::LoopbackTcpServer> slowDoor(int port, std::chrono::milliseconds held) {
  struct Opening {
    std::mutex mutex;
    std::optional<std::chrono::steady_clock::time_point> at;
  };
  auto opening = std::make_shared<Opening>();
  return std::make_unique<testsupport::LoopbackTcpServer>(
      [opening, port, held](int fd, const std::atomic<bool>& stopping) {
        std::chrono::steady_clock::time_point open;
        {
          std::lock_guard<std::mutex> lock(opening->mutex);
          if (!opening->at) opening->at = std::chrono::steady_clock::now() + held;
          open = *opening->at;
        }
        if (testsupport::LoopbackTcpServer::waitUntil([&] { return std::chrono::steady_clock::now() >= open; },
                                                      stopping))
          testsupport::LoopbackTcpServer::relayTo(fd, port, stopping);
      });
}

class WebEngine : public testsupport::KitOnScreen {
 protected:
  // Tests that change the kit's anchors leave it pointing at the sandbox again.
  void TearDown() override {
    if (sandbox_) testsupport::pointKitAtSandbox(sandbox_->settings());  // none where no display could be opened
    KitOnScreen::TearDown();
    if (testsupport::gtkBackend(nullptr)) runUntil([] { return false; }, std::chrono::milliseconds(1));
  }

  // The kit's anchors: the sandbox's certificate authority and `pki`'s.
  static void trustTheSandboxAnd(const testsupport::TestPki& pki) {
    std::ifstream sandboxAnchor(sandbox_->settings().trustAnchorPemPath);
    std::stringstream anchors;
    anchors << sandboxAnchor.rdbuf() << "\n" << pki.ca().certPem;
    platform::NetSettings::setExtraTrustAnchorsFile(pki.writeFile("anchors.pem", anchors.str()));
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

  // A payment through an issuer page, with the card holder at the keyboard: each starts afresh with the host's window
  // as the application's only one (the HTML challenge is presented from the first window).
  struct IssuerPageCase {
    const char* name;
    std::string card;
    bool forceWeb;      // through the forced web challenge (authenticate3d) rather than a payment
    const char* field;  // the name of the page's code field; its button is "Submit"
  };
  static std::vector<IssuerPageCase> issuerPageCases() {
    return {
        {"3-D Secure 1 page", sandbox::cardFor(sandbox::CardPath::threeDS1), false, "password"},
        {"forced web challenge", sandbox::cardFor(sandbox::CardPath::challengeText), true, "otp"},
        {"HTML challenge", sandbox::cardFor(sandbox::CardPath::challengeHtml), false, "otp"},
    };
  }
  void restartAsTheApplication() {
    TearDown();
    platform::resetApplicationForTesting();
    SetUp();
    ChallengeScreenHost::setFactory(nullptr);
    ProgressDialog::setFactory(nullptr);
  }
  // The one result of a payment. Held by the payment's callback too: a result that comes after a failed test ended
  // writes into nothing of the test.
  struct Outcome {
    int calls = 0;
    std::shared_ptr<PLOutput> output;
  };
  std::shared_ptr<Outcome> startIssuerPayment(const IssuerPageCase& c,
                                              const std::string& session = "session-gtk-keys") {
    auto outcome = std::make_shared<Outcome>();
    auto done = [outcome](std::shared_ptr<PLOutput> o) {
      ++outcome->calls;
      outcome->output = o;
    };
    if (c.forceWeb)
      PeloraLinquo::authenticate3d(PLViewControllerOwner(host_), cardInput(c.card, session), json::object(), true,
                                   [done](std::shared_ptr<PLAuthenticate3dOutput> o) { done(o); });
    else
      PeloraLinquo::createPayment(PLViewControllerOwner(host_), cardInput(c.card, session), json::object(), false,
                                  [done](std::shared_ptr<PLCreatePaymentOutput> o) { done(o); });
    return outcome;
  }
  // Starts the case's payment afresh and, once its page has painted, gives the page's window the keyboard and presses
  // Tab, which takes the page's focus to its field. The page's view is left empty when it did not get there.
  struct AtIssuerPage {
    std::shared_ptr<Outcome> outcome;
    testsupport::ShownIssuerPage shown;
  };
  AtIssuerPage tabIntoIssuerPage(const IssuerPageCase& c, testsupport::PersonAtKeyboard& person) {
    restartAsTheApplication();
    AtIssuerPage at{startIssuerPayment(c), testsupport::paintedIssuerPage(host_, c.field, kPageBudget)};
    if (!at.shown.web) return at;
    bool focused = person.focus(at.shown.window);
    EXPECT_TRUE(focused) << "the page's window never had the keyboard";
    std::string reached = focused ? testsupport::tabInPage(person, at.shown.web) : "";
    EXPECT_EQ(reached, c.field) << "the first Tab did not reach the page's field (the window's focus: "
                                << person.describe(gtk_root_get_focus(GTK_ROOT(at.shown.window))) << ")";
    if (reached != c.field) at.shown = {};
    return at;
  }
  // Waits for the payment's result and the page gone, then a little for a second result.
  std::shared_ptr<PLOutput> oneResult(const Outcome& outcome) {
    EXPECT_TRUE(waitFor([&] { return outcome.calls > 0 && !host_->presentedViewController(); }))
        << "no result came (results: " << outcome.calls << ")";
    runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(outcome.calls, 1);
    return outcome.output;
  }
};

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

// An issuer page is shown only while its certificate authority is among the kit's anchors, however often the engine
// accepted its certificate before: once the anchors change, a page under an authority they dropped is refused, on
// its own port and on another port of the same host (the engine accepts a certificate for a whole host), while a page
// under the anchors now in force is shown; with no extra anchors, none is. A page refused is never asked of its server,
// though the engine holds a TLS session with it that it could take up again. Each page opens in a view of its own, as
// each issuer page the kit presents does.
TEST_F(WebEngine, IssuerPagesFollowTheAnchorsInForce) {
  testsupport::TestPki issuerA("Issuer A CA"), issuerB("Issuer B CA");
  BankPage pageA(issuerA, "Bank A"), pageAOtherPort(issuerA, "Bank A"), pageB(issuerB, "Bank B");
  struct Step {
    const char* anchors;
    std::string file;
    std::vector<std::pair<const BankPage*, std::string>> pages;  // each with what it shows
    // The requests A's servers have had by the step's end. A server the anchors in force don't vouch for is never
    // asked for its page, also where the engine could take up the TLS session it holds with it: A's server on its
    // first port, asked under A, is next asked under A again.
    int aAsked, otherPortAsked;
  };
  const Step steps[] = {
      {"A", issuerA.caCertPath(), {{&pageA, "Bank A"}}, 1, 0},
      {"B, after A",
       issuerB.caCertPath(),
       {{&pageA, "refused"}, {&pageAOtherPort, "refused"}, {&pageB, "Bank B"}},
       1,
       0},
      {"none", "", {{&pageA, "refused"}, {&pageAOtherPort, "refused"}, {&pageB, "refused"}}, 1, 0},
      {"A again", issuerA.caCertPath(), {{&pageA, "Bank A"}, {&pageAOtherPort, "Bank A"}, {&pageB, "refused"}}, 2, 1},
  };
  for (const auto& step : steps) {
    platform::NetSettings::setExtraTrustAnchorsFile(step.file);
    for (const auto& [page, expected] : step.pages)
      EXPECT_EQ(PageInAView({page->url()}).shown(), expected)
          << page->url() << " (" << (page == &pageB ? "B" : "A") << ") under the anchors " << step.anchors;
    EXPECT_EQ(*pageA.asked, step.aAsked) << "A's page, under the anchors " << step.anchors;
    EXPECT_EQ(*pageAOtherPort.asked, step.otherPortAsked) << "A's page on another port, under the anchors "
                                                          << step.anchors;
  }
}

// The anchors in force when a page's certificate check ends decide, not those in force when it began: the check's
// handshake is held at the server's door (a relay that passes nothing on until the anchors changed), and its
// authority is taken off the anchors, or put on them, meanwhile. A page refused is never asked for.
TEST_F(WebEngine, TheAnchorsInForceWhenACertificateCheckEndsDecide) {
  testsupport::TestPki issuer("Issuer CA"), other("Other CA");
  const std::string withIssuer = issuer.writeFile("with-issuer.pem", other.ca().certPem + "\n" + issuer.ca().certPem);
  const std::string withoutIssuer = issuer.writeFile("without-issuer.pem", other.ca().certPem);
  struct Case {
    const char* name;
    std::string before, after;
    std::string shown;
    int asked;
  } cases[] = {
      {"its authority taken off during the check", withIssuer, withoutIssuer, "refused", 0},
      {"its authority put on during the check", withoutIssuer, withIssuer, "Bank", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BankPage page(issuer);  // a server of its own: no TLS session with it to take up
    std::atomic<bool> open{false};
    testsupport::LoopbackTcpServer door([&](int fd, const std::atomic<bool>& stopping) {
      if (testsupport::LoopbackTcpServer::waitUntil([&] { return open.load(); }, stopping))
        testsupport::LoopbackTcpServer::relayTo(fd, page.server.port(), stopping);
    });
    platform::NetSettings::setExtraTrustAnchorsFile(c.before);
    PageInAView view({"https://127.0.0.1:" + std::to_string(door.port()) + "/issuer"});
    // The check starts once the page's navigation was allowed (the engine may connect ahead on its own too).
    ASSERT_TRUE(waitFor([&] { return !view.recorder->asked.empty() && door.accepted() > 0; }))
        << "no certificate check reached the server";
    runUntil([] { return false; }, std::chrono::milliseconds(100));
    platform::NetSettings::setExtraTrustAnchorsFile(c.after);
    open = true;
    EXPECT_EQ(view.shown(), c.shown);
    EXPECT_EQ(*page.asked, c.asked);
  }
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

// The gateway's return pages (127.0.0.1) and the issuer's pages ("localhost") under certificate authorities of their
// own, each trusted only through the kit's anchors: a 3-D Secure 1 payment and a forced web challenge end approved,
// and each form reaches its server once (the kit's PaReq or creq at the issuer, the code, the issuer's answer at the
// return page), the issuer's redirect to its code page on another of its servers followed once. So again after the
// anchors changed, with the pages in a web session of their own.
TEST_F(WebEngine, IssuerAndReturnPagesUnderTwoAuthoritiesGetEachFormOnce) {
  testsupport::TestPki issuerPki("Issuer CA"), issuerPagesPki("Issuer pages CA"), otherPki("Other CA");
  IssuerAcs acs(issuerPki, issuerPagesPki);
  const sandbox::SandboxSettings& settings = sandbox_->settings();
  struct Restore {
    sandbox::Sandbox& sandbox;
    ~Restore() {
      sandbox.clearGatewayOverrides();
      testsupport::pointKitAtSandbox(sandbox.settings());
    }
  } restore{*sandbox_};
  std::ifstream sandboxCaFile(settings.trustAnchorPemPath);
  std::stringstream sandboxCa;
  sandboxCa << sandboxCaFile.rdbuf();
  const std::string issuerCas = issuerPki.ca().certPem + "\n" + issuerPagesPki.ca().certPem;
  struct Anchors {
    const char* name;
    std::string file;
    // A path relative to this working folder, which stays the working folder during the payments or not.
    std::string folder;
    bool inFolderDuringPayments = false;
  };
  const Anchors anchorsInTurn[] = {
      {"the gateway's and the issuer's", issuerPki.writeFile("anchors.pem", sandboxCa.str() + "\n" + issuerCas), ""},
      {"changed, another one added",
       issuerPki.writeFile("anchors-changed.pem", otherPki.ca().certPem + "\n" + sandboxCa.str() + "\n" + issuerCas),
       ""},
      {"the first, named relative to the working folder", "anchors.pem", issuerPki.dir(), true},
      {"the first, named relative to the working folder it was set in, left since", "anchors.pem", issuerPki.dir(),
       false},
  };
  struct Flow {
    IssuerPageCase page;
    const char* operation;  // the gateway's answer that names the issuer's page
    std::string acsPath;
    const char* returnPage;
    std::map<std::string, int> atTheIssuer;  // what the issuer receives
  };
  const auto cases = issuerPageCases();
  const Flow flows[] = {
      {cases[0], "clientPayment.do", "/acs/3ds1", "completePayment.do",
       {{"POST /acs/3ds1", 1}, {"GET /acs/3ds1/code", 1}, {"POST /acs/3ds1/submit", 1}}},
      {cases[1], "clientAuthorize3d.do", "/acs/browser", "completeVerify3d.do",
       {{"POST /acs/browser", 1}, {"GET /acs/browser/code", 1}, {"POST /acs/browser/submit", 1}}},
  };
  httplib::SSLClient gateway("127.0.0.1", settings.port);
  gateway.set_ca_cert_path(settings.trustAnchorPemPath.c_str());
  int payments = 0;
  for (const auto& anchors : anchorsInTurn) {
    for (const auto& flow : flows) {
      SCOPED_TRACE(std::string(flow.page.name) + ", anchors " + anchors.name);
      restartAsTheApplication();
      std::optional<InFolder> inFolder;
      if (!anchors.folder.empty()) inFolder.emplace(anchors.folder);
      platform::NetSettings::setExtraTrustAnchorsFile(anchors.file);
      if (!anchors.inFolderDuringPayments) inFolder.reset();
      std::string session = "session-two-authorities-" + std::to_string(++payments);
      // The gateway opens the payment's web challenge as it would for the kit; the answer the kit then gets names the
      // test's issuer.
      json card = {{"cardNumber", flow.page.card}};
      if (flow.page.forceWeb)
        card["threeD"] = {{"platformType", "02"},
                          {"notificationURL", settings.gatewayUrl + "/unused"},
                          {"browserDetails", json::object()}};
      json request = {{"sessionToken", session}, {"paymentOption", {{"card", card}}}};
      auto opened = gateway.Post(std::string("/zqv/api/v1/") + flow.operation, request.dump(), "application/json");
      ASSERT_TRUE(opened);
      json answer = json::parse(opened->body, nullptr, false);
      ASSERT_TRUE(answer.is_object() && answer.value("transactionStatus", "") == "REDIRECT") << opened->body;
      answer["paymentOption"]["card"]["threeD"]["acsUrl"] = acs.url(flow.acsPath);
      sandbox::GatewayOverride named;
      named.body = answer.dump();
      named.times = 1;
      sandbox_->setGatewayOverride(flow.operation, named);
      acs.clear();

      auto outcome = startIssuerPayment(flow.page, session);
      ASSERT_TRUE(waitFor([&] { return page() != nullptr || outcome->calls > 0; }));
      ASSERT_TRUE(page()) << "the payment ended before its page: "
                          << (outcome->output ? outcome->output->errorDescription().value_or("?") : "no output");
      if (flow.page.forceWeb) {
        // The issuer answers where the kit asked the gateway to be notified.
        auto sent = sandbox_->requestsTo(flow.operation);
        ASSERT_FALSE(sent.empty());
        const json* threeD = &sent.back().json;
        for (const char* key : {"paymentOption", "card", "threeD"})
          threeD = threeD && threeD->is_object() && threeD->contains(key) ? &threeD->at(key) : nullptr;
        ASSERT_TRUE(threeD && threeD->value("notificationURL", "") != "") << sent.back().body;
        acs.setNotificationUrl(threeD->value("notificationURL", ""));
      }
      auto web = page()->webView;
      std::string codePage = flow.acsPath + "/code";
      bool atCodePage = waitFor([&] { return endsWith(web->url(), codePage) && !web->isLoading(); });
      EXPECT_TRUE(atCodePage) << "the page stayed at " << web->url().value_or("(none)");
      if (atCodePage) {
        answerIssuerPage(web, codePage, flow.page.field, "1234");
        auto output = oneResult(*outcome);
        EXPECT_TRUE(output);
        if (output) {
          EXPECT_EQ(output->result(), Result::approved) << output->errorDescription().value_or("");
        }
      }
      EXPECT_EQ(acs.received(), flow.atTheIssuer);
      int returned = 0;
      for (const auto& r : sandbox_->requestsTo(flow.returnPage))
        for (const auto& [name, value] : r.query)
          if (r.method == "POST" && name == "sessionToken" && value == session) ++returned;
      EXPECT_EQ(returned, 1) << "the issuer's answers at the return page";
    }
  }
}

// Each issuer page answered by keyboard alone, once it has painted: the first Tab goes into the page, onto its code
// field, the next on to its submit button (Shift+Tab back), the digits typed land in the field, Enter sends the form,
// and the payment completes.
TEST_F(WebEngine, IssuerPagesAnsweredFromTheKeyboard) {
  testsupport::PersonAtKeyboard person;
  if (!person.ready()) GTEST_SKIP() << "no X connection for XTest";
  for (const auto& c : issuerPageCases()) {
    SCOPED_TRACE(c.name);
    auto [outcome, shown] = tabIntoIssuerPage(c, person);
    ASSERT_TRUE(shown.web);
    EXPECT_EQ(testsupport::tabInPage(person, shown.web), "Submit") << "Tab did not go on to the page's button";
    ASSERT_EQ(testsupport::tabInPage(person, shown.web, true), c.field) << "Shift+Tab did not come back to the field";
    person.type("1234");
    auto typed = [&] {
      auto value = runScript(shown.web, std::string("document.querySelector('input[name=") + c.field + "]').value");
      return value.result ? value.result->dump() : "(no answer)";
    };
    std::string value;
    EXPECT_TRUE(waitFor([&] { return (value = typed()) == "\"1234\""; })) << "the field holds " << value;
    person.press(XK_Return);
    auto output = oneResult(*outcome);
    ASSERT_TRUE(output) << "Enter sent nothing";
    EXPECT_EQ(output->result(), Result::approved) << output->errorDescription().value_or("");
  }
}

// The window example's forced web button pressed from the keyboard, and its issuer page answered by keyboard. The
// example turns its buttons off while the payment runs, so the page's window closes over a button that can't take the
// keyboard yet; once the example turned them on again in the payment's completion, the keyboard is on that button,
// in the example's window.
TEST_F(WebEngine, TheKeyboardIsBackOnTheExamplesButtonAfterItsIssuerPage) {
  testsupport::PersonAtKeyboard person;
  if (!person.ready()) GTEST_SKIP() << "no X connection for XTest";
  restartAsTheApplication();
  window_.reset();
  host_ = std::make_shared<example::CardsScreen>();
  window_ = platform::showInGtkWindow(host_, "Pelora example");
  GtkWindow* hostWindow = platform::GtkDisplay::shared().windowFor(*host_);
  ASSERT_TRUE(hostWindow);
  GtkWidget* opener =
      testsupport::findButtonLabelled(GTK_WIDGET(hostWindow), example::CardsScreen::forcedWebButtonTitle);
  ASSERT_TRUE(opener);
  ASSERT_TRUE(person.focus(hostWindow));
  ASSERT_TRUE(gtk_widget_grab_focus(opener));
  person.press(XK_space);

  auto shown = testsupport::paintedIssuerPage(host_, "otp", kPageBudget);
  ASSERT_TRUE(shown.web);
  EXPECT_FALSE(gtk_widget_is_sensitive(opener)) << "the example's buttons are off while its payment runs";
  ASSERT_TRUE(person.focus(shown.window));
  ASSERT_EQ(testsupport::tabInPage(person, shown.web), "otp");
  person.type("1234");
  ASSERT_TRUE(waitFor(
      [&] { return runScript(shown.web, "document.querySelector('input[name=otp]').value").result == json("1234"); }));
  person.press(XK_Return);

  ASSERT_TRUE(waitFor([&] { return !host_->presentedViewController() && gtk_widget_is_sensitive(opener); }))
      << "no result came, or the example's buttons stayed off";
  EXPECT_EQ(testsupport::resultLineOf(hostWindow, opener),
            std::string(example::CardsScreen::forcedWebButtonTitle) + ": APPROVED");
  auto onOpener = [&] {
    return gtk_window_is_active(hostWindow) && gtk_root_get_focus(GTK_ROOT(hostWindow)) == opener;
  };
  runUntil(onOpener, std::chrono::seconds(5));
  EXPECT_TRUE(onOpener()) << "window " << (gtk_window_is_active(hostWindow) ? "active" : "not active") << ", focus on "
                          << person.describe(gtk_root_get_focus(GTK_ROOT(hostWindow)));
}

// Escape still leaves the issuer page while the keyboard is inside it: one cancelled result.
TEST_F(WebEngine, EscapeInsideTheIssuerPageCancels) {
  testsupport::PersonAtKeyboard person;
  if (!person.ready()) GTEST_SKIP() << "no X connection for XTest";
  auto cases = issuerPageCases();
  for (const auto& c : {cases[1], cases[2]}) {  // the web 3-D Secure page, and the challenge screen
    SCOPED_TRACE(c.name);
    auto [outcome, shown] = tabIntoIssuerPage(c, person);
    ASSERT_TRUE(shown.web);
    person.press(XK_Escape);
    auto output = oneResult(*outcome);
    ASSERT_TRUE(output) << "Escape did nothing";
    EXPECT_EQ(output->result(), Result::cancelled);
  }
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

// An issuer's page can take seconds to arrive. Until it has first painted, a turning spinner lies over the web view,
// and assistive tools hear it busy; once the page painted, the spinner is gone. The page comes from a server of the
// test's own, which holds it back until the spinner was seen.
TEST_F(WebEngine, SpinnerCoversThePageUntilItFirstPaints) {
  testsupport::TestPki pki;
  HeldPageServer server(pki,
                        "<!DOCTYPE html><html><head><title>Issuer</title></head>"
                        "<body style=\"background:#0a6\"><h1>Your bank</h1></body></html>");
  trustTheSandboxAnd(pki);

  auto web = std::make_shared<platform::WebView>();
  auto recorder = std::make_shared<Recorder>();
  web->setNavigationDelegate(recorder);
  web->load({server.url()});
  host_->loadViewIfNeeded();
  host_->view()->addSubview(web);
  GtkWidget* spinner = nullptr;
  GtkWidget* overlay = nullptr;
  ASSERT_TRUE(waitFor([&] {
    overlay = platform::GtkDisplay::shared().widgetFor(*web);
    spinner = nullptr;
    if (overlay && GTK_IS_OVERLAY(overlay))
      for (GtkWidget* c = gtk_widget_get_first_child(overlay); c; c = gtk_widget_get_next_sibling(c))
        if (GTK_IS_SPINNER(c)) spinner = c;
    return server.asked() > 0 && spinner && gtk_widget_get_mapped(spinner);
  })) << "no spinner was shown while the page was held back (requests: " << server.asked() << ", web view drawn: "
       << (overlay != nullptr) << ", spinner: " << (spinner ? (gtk_widget_get_visible(spinner) ? "shown" : "hidden") : "none")
       << ")";
  // Over the page: in the web view's own overlay, inside its area, turning, and busy to assistive tools.
  EXPECT_TRUE(WEBKIT_IS_WEB_VIEW(gtk_overlay_get_child(GTK_OVERLAY(overlay))));
  graphene_rect_t area, mark;
  ASSERT_TRUE(gtk_widget_compute_bounds(spinner, overlay, &mark));
  ASSERT_TRUE(gtk_widget_compute_bounds(overlay, overlay, &area));
  EXPECT_TRUE(mark.size.width > 0 && graphene_rect_contains_rect(&area, &mark));
  EXPECT_TRUE(gtk_spinner_get_spinning(GTK_SPINNER(spinner)));
  EXPECT_TRUE(gtk_widget_get_child_visible(spinner));
  for (GtkWidget* w : {spinner, overlay}) {
    char* wrong = gtk_test_accessible_check_state(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_STATE_BUSY, TRUE);
    EXPECT_FALSE(wrong) << G_OBJECT_TYPE_NAME(w) << " is not busy: " << (wrong ? wrong : "");
    g_free(wrong);
  }
  EXPECT_TRUE(recorder->finished.empty());

  server.letGo();
  ASSERT_TRUE(waitFor([&] { return !recorder->finished.empty() && !gtk_widget_get_visible(spinner); }))
      << "the spinner stayed after the page loaded";
  EXPECT_FALSE(gtk_spinner_get_spinning(GTK_SPINNER(spinner)));
  EXPECT_FALSE(gtk_test_accessible_has_state(GTK_ACCESSIBLE(overlay), GTK_ACCESSIBLE_STATE_BUSY));
  EXPECT_TRUE(recorder->failed.empty()) << recorder->failed.front();
  web->removeFromSuperview();
}

// A page whose server takes its request and never answers fails at the request's time-out, as any failed load does:
// the view is left with nothing of it. The checkout's redirect page, whose request carries 60 seconds, then ends by
// itself, once, as it does when its page fails at once.
TEST_F(WebEngine, APageWithNoAnswerFailsAtItsRequestsTimeOut) {
  testsupport::TestPki pki("Silent bank CA");
  HeldPageServer silent(pki, "<!DOCTYPE html><html><body><h1>Too late</h1></body></html>");
  trustTheSandboxAnd(pki);
  const std::string url = silent.url();

  platform::URLRequest request{url};
  request.timeoutInterval = std::chrono::seconds(5);
  PageInAView view(request);
  EXPECT_EQ(view.shown(), "refused");
  EXPECT_EQ(view.recorder->failed, std::vector<std::string>{"the request timed out"});
  EXPECT_TRUE(view.recorder->finished.empty());
  const int askedBefore = silent.asked();  // on a busy machine its time may be up before the request left
  EXPECT_LE(askedBefore, 1);

  auto redirect = std::make_shared<CheckoutWebViewController>(url);
  int completions = 0;
  redirect->onCompletion = [&] { ++completions; };
  auto opened = std::chrono::steady_clock::now();
  redirect->loadViewIfNeeded();
  ASSERT_TRUE(waitFor([&] { return completions > 0; })) << "the redirect page never gave up";
  EXPECT_GE(std::chrono::steady_clock::now() - opened, std::chrono::seconds(59)) << "it gave up before its time-out";
  runUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(silent.asked(), askedBefore + 1);
}

// A page's certificate check ends within its 30 seconds whatever the server sends: a server that answers the handshake
// a byte at a time, each well within the time a step of the check may take, never completes it. The page then fails,
// never asked for, long before its request's time-out.
TEST_F(WebEngine, ACertificateCheckEndsInItsTimeWhateverTheServerSends) {
  testsupport::TestPki pki("Trickling bank CA");
  platform::NetSettings::setExtraTrustAnchorsFile(pki.caCertPath());
  // A handshake record's header, announcing 16 KB, then its bytes, one every two seconds.
  testsupport::LoopbackTcpServer trickling([](int fd, const std::atomic<bool>& stopping) {
    testsupport::LoopbackTcpServer::trickle(fd, std::string("\x16\x03\x03\x40\x00", 5), std::chrono::seconds(2),
                                            stopping);
  });
  platform::URLRequest request{"https://127.0.0.1:" + std::to_string(trickling.port()) + "/issuer"};
  request.timeoutInterval = std::chrono::minutes(10);
  PageInAView view(request);
  EXPECT_EQ(view.shown(), "refused");
  EXPECT_EQ(view.recorder->failed, std::vector<std::string>{"the server did not complete its TLS handshake in time"});
}

// A page's time-out is its server's, counted from when its request is sent: the web engine's start and the kit's own
// certificate check before it (held here at the server's door) take nothing from it. A server that answers within it
// loads; one that never answers fails once, its whole time-out after the request reached it.
TEST_F(WebEngine, APageHasItsWholeTimeOutFromWhenItsRequestIsSent) {
  using std::chrono::milliseconds;
  constexpr milliseconds kTimeOut = std::chrono::seconds(20), kCheckHeld = std::chrono::seconds(8);
  testsupport::TestPki pki("Slow bank CA");
  trustTheSandboxAnd(pki);
  struct Case {
    const char* name;
    std::optional<milliseconds> answerAfter;  // none: never
    std::string shown;
  } cases[] = {
      {"a server answering 14 s after the request", std::chrono::seconds(14), "Slow bank"},
      {"a server that never answers", std::nullopt, "refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeldPageServer server(pki, "<!DOCTYPE html><html><body><h1>Slow bank</h1></body></html>",
                          c.answerAfter.value_or(milliseconds(0)));
    if (c.answerAfter) server.letGo();
    auto door = slowDoor(server.port(), kCheckHeld);
    platform::URLRequest request{"https://127.0.0.1:" + std::to_string(door->port()) + "/issuer"};
    request.timeoutInterval = kTimeOut;
    PageInAView view(request);
    EXPECT_EQ(view.shown(), c.shown);
    auto ended = std::chrono::steady_clock::now();
    runUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(view.recorder->finished.size() + view.recorder->failed.size(), 1u) << "results of the one load";
    EXPECT_EQ(server.asked(), 1);
    if (c.answerAfter || server.asked() == 0) continue;
    EXPECT_EQ(view.recorder->failed, std::vector<std::string>{"the request timed out"});
    // The engine tells of the request as it sends it, before its own connection and handshake reach the server: a
    // little of the time is gone by then.
    auto waited = std::chrono::duration_cast<milliseconds>(ended - server.firstAskedAt());
    EXPECT_GE(waited.count(), (kTimeOut - milliseconds(3000)).count()) << "the page gave up before its time-out";
  }
}

// A page that arrives just as its time-out ends gives its load one result: shown and finished, or failed with nothing
// of it shown or run. The test's main loop is held past the time-out while the server answers, so that the page's
// answer and the time-out wait together; the page sends a request of its own once it runs.
TEST_F(WebEngine, APageArrivingAsItsTimeOutEndsGivesOneResult) {
  testsupport::TestPki pki("Edge bank CA");
  trustTheSandboxAnd(pki);
  constexpr auto kTimeOut = std::chrono::seconds(4);
  const std::string html =
      "<!DOCTYPE html><html><body onload=\"fetch('/posted', {method: 'POST', body: 'ran'})\"><h1>Edge bank</h1>"
      "</body></html>";
  for (int trial = 0; trial < 4; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    HeldPageServer server(pki, html);
    platform::URLRequest request{server.url()};
    request.timeoutInterval = kTimeOut;
    PageInAView view(request);
    ASSERT_TRUE(waitFor([&] { return server.asked() > 0 || !view.recorder->failed.empty(); }))
        << "the page's request never reached its server";
    ASSERT_TRUE(view.recorder->failed.empty()) << view.recorder->failed.front();
    server.letGo();
    std::this_thread::sleep_for(kTimeOut + std::chrono::milliseconds(500 * trial));
    std::string shown = view.shown();
    runUntil([] { return false; }, std::chrono::seconds(2));
    const auto& r = *view.recorder;
    EXPECT_EQ(r.finished.size() + r.failed.size(), 1u)
        << "finished " << r.finished.size() << ", failed: " << testing::PrintToString(r.failed);
    if (r.failed.empty()) {
      EXPECT_EQ(shown, "Edge bank");
      continue;
    }
    EXPECT_EQ(r.failed.front(), "the request timed out");
    EXPECT_EQ(shown, "refused");
    EXPECT_EQ(server.posted(), 0) << "the page ran after its load failed";
  }
}

// However a view's load ends while its certificate check is held at the server's door (at its time-out, which waits
// for the check; stopped; or followed by another load), nothing of it carries over: the view's next load, of a file the
// engine does not show, ends with its one failure, and a page whose load was given up is never asked of its server.
TEST_F(WebEngine, NothingOfALoadThatEndedCarriesOverToTheViewsNextLoad) {
  testsupport::TestPki pki("Held bank CA");
  trustTheSandboxAnd(pki);
  enum class End { timeOut, stopped, nextLoad };
  struct Case {
    const char* name;
    End end;
    std::vector<std::string> firstResults;  // the first load's: "finished", or its failure
  } cases[] = {
      {"its time-out", End::timeOut, {"finished"}},
      {"stopped", End::stopped, {}},
      {"followed by the next load", End::nextLoad, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeldPageServer server(pki, "<!DOCTYPE html><html><body><h1>Held bank</h1></body></html>");
    server.letGo();
    auto door = slowDoor(server.port(), std::chrono::seconds(12));
    platform::URLRequest first{"https://127.0.0.1:" + std::to_string(door->port()) + "/issuer"};
    first.timeoutInterval = std::chrono::seconds(8);
    PageInAView view(first);
    auto& r = *view.recorder;
    ASSERT_TRUE(waitFor([&] { return !r.asked.empty() && door->accepted() > 0; }))
        << "no certificate check reached the server";
    // The door opens 12 s after the check came: a second later its check has ended.
    auto opened = std::chrono::steady_clock::now() + std::chrono::seconds(13);
    auto untilOpened = [&] {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(opened - std::chrono::steady_clock::now());
      runUntil([] { return false; }, std::max(left, std::chrono::milliseconds(500)));
    };
    if (c.end == End::stopped) view.web->stopLoading();
    if (c.end == End::timeOut) waitFor([&] { return !r.finished.empty() || !r.failed.empty(); });
    if (c.end != End::nextLoad) untilOpened();  // its check has ended by then
    std::vector<std::string> results = r.failed;
    if (!r.finished.empty()) results.insert(results.begin(), "finished");
    EXPECT_EQ(results, c.firstResults) << "the first load's results";

    const size_t finishedBefore = r.finished.size(), failedBefore = r.failed.size();
    platform::URLRequest next{server.url("/download")};
    next.timeoutInterval = std::chrono::seconds(15);
    view.web->load(next);
    bool ended = runUntil([&] { return r.finished.size() + r.failed.size() > finishedBefore + failedBefore; },
                          std::chrono::seconds(45));
    EXPECT_TRUE(ended) << "the next load gave no result in 45 s";
    // Past the first load's check too: nothing more comes of either load.
    untilOpened();
    if (c.end != End::timeOut) {
      EXPECT_EQ(server.asked(), 0) << "a page given up was asked of its server";
    }
    EXPECT_EQ(r.finished.size(), finishedBefore) << "a file the engine does not show finished";
    EXPECT_EQ(r.failed.size(), failedBefore + 1) << "the next load's failures: " << testing::PrintToString(r.failed);
  }
}

}  // namespace
}  // namespace pelora
