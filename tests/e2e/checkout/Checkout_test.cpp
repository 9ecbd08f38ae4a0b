// The checkout end to end: PeloraLinquo::checkout against the loopback sandbox, driven through the UI driver as a
// person would (tapping rows, typing into the boxes, the wallet sheet, the redirect page, the delete alert), with the
// host's callbacks counted and the bodies the sandbox received checked.
#include <gtest/gtest.h>

#include <httplib.h>

#include "PeloraLinquoSDK/challenge-ui/PLTextChallengeController.h"
#include "PeloraLinquoSDK/flow/PLUIOwner.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/payment-ui/BaseTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/CardTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutViewController.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutViewControllerImpl.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutWebViewController.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardTextField.h"
#include "PeloraLinquoSDK/payment-ui/DynamicCardTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/HeaderView.h"
#include "PeloraLinquoSDK/payment-ui/ApplePayTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/ExpiryDateTextField.h"
#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"
#include "PeloraLinquoSDK/payment-ui/UPOCardTableViewCell.h"
#include "PeloraLinquoSDK/records/PeloraUICustomization.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/pay/PaymentAuthorizationViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/StackView.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "platform/testing/PlatformTesting.h"
#include "platform/web/WebViewDriver.h"
#include "sandbox/Sandbox.h"
#include "sandbox/TestCards.h"
#include "tests/support/HostDoubles.h"
#include "tests/support/CheckoutRows.h"
#include "tests/support/HostWindow.h"
#include "tests/support/KitAgainstSandbox.h"
#include "PeloraLinquoSDK/testing/KitTesting.h"

namespace pelora {
namespace {

using nlohmann::json;
using platform::IndexPath;
using platform::UIDriver;
using Result = PLOutput::PLOutputResult;
using namespace std::chrono_literals;

// Opens the checkout over a plain host controller, acts on its rows as a person does, and compares
// the results the host hears with the bodies the sandbox stored. The usual path is open(),
// expand(), typing and tapping, then waitFor() until completions_ grows, and bodies() last. Work
// reaches the screen through the main queue, so a step that starts some is followed by a wait or a
// drain before its effect is read. session_ ties a test's requests together, because bodies()
// filters by it. completions_ keeps growing over several open() calls in one test, so later counts
// include earlier results.
class CheckoutE2E : public testsupport::SandboxSuite {
 protected:
  void SetUp() override {
    // Work left on the queue by an earlier test runs out before the reset, and so cannot touch the
    // checkout this test opens.
    platform::MainQueue::shared().runUntilIdle();
    resetPeloraLinquoForTesting();
    // Done before setup() and before any checkout exists, so the first request already goes to the
    // sandbox.
    testsupport::pointKitAtSandbox(sandbox_->settings());
    PeloraLinquo::setup(PeloraLinquo::Environment::integration,
                        testsupport::hostCustomization("Checkout", platform::Color::white(), platform::Color::black()));
    host_ = std::make_shared<platform::ViewController>();
    host_->loadViewIfNeeded();
    session_ = "e2e-checkout-" + std::to_string(++serial_);
  }
  void TearDown() override {
    // Some tests end with the checkout still open, such as the one with invalid input. It is
    // closed without animation, and the queue is drained before the kit is reset under it.
    if (host_->presentedViewController()) host_->dismiss(false);
    platform::MainQueue::shared().runUntilIdle();
    resetPeloraLinquoForTesting();
  }

  // The user, client and request ids derive from the session: e2e-checkout-1 gives
  // client-e2e-checkout-1 and req-e2e-checkout-1. Two checkouts opened with one session therefore
  // share them.
  PLInput input(const std::string& session) {
    // The session's card carries only the holder: the person types the rest.
    PLCardDetails card(std::nullopt, std::string("Sandbox Tester"), std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt);
    PLPaymentOption option(std::nullopt, std::nullopt, card, std::nullopt, std::nullopt);
    // The saved-list request names no user, so the sandbox takes the session for the user: the user token is the
    // same text, so that deletions and saved-card payments reach the same list.
    return PLInput(session, "sandbox-merchant", "merchant.com.pelora.example", "sandbox-site", "EUR", "12.34", option,
                   session, std::string("client-" + session), std::string("req-" + session), std::nullopt,
                   nullptr, nullptr, std::nullopt, std::nullopt, std::nullopt, 5, 30);
  }

  // Opens the checkout and waits until its rows are shown.
  std::shared_ptr<CheckoutViewController> open(PeloraLinquo::DeclineFallback fallback = nullptr,
                                               const std::string& session = {}, bool expectRows = true) {
    PLViewControllerOwner owner(host_);
    // Results from earlier checkouts stay in the vector, so only growth past this size counts as
    // the new checkout's end. After one approved payment, for example, the wait below looks for a
    // second entry.
    size_t before = completions_.size();
    // An empty session means session_. With another one, bodies() finds nothing of this checkout
    // unless the test sets session_ to the same text.
    PeloraLinquo::checkout(owner, input(session.empty() ? session_ : session), json::object(), false,
                           [this](std::shared_ptr<PLCreatePaymentOutput> o) {
                             completions_.push_back(o);
                             onMainThread_ = onMainThread_ && platform::isMainThread();
                           },
                           std::move(fallback));
    // Read straight after the call, with no pumping between, so the checkout has to be presented
    // by the time checkout() returns; otherwise the caller gets null.
    auto screen = std::dynamic_pointer_cast<CheckoutViewController>(host_->presentedViewController());
    if (!screen) return nullptr;
    // Rows are ready once the table has its handler and the view model has stopped loading. The
    // second condition ends the wait at once when the checkout finishes early, instead of sitting
    // out the 20 seconds.
    waitFor([&] {
      return (screen->impl().tableViewHandler() && !screen->impl().viewModel()->isLoading()) ||
             completions_.size() > before;
    });
    // An early end is reported here with its error code, which says more than the null row a test
    // would meet next. The test that wants a failed load passes expectRows as false.
    for (size_t i = before; i < completions_.size(); ++i) {
      const auto& c = completions_[i];
      if (expectRows) ADD_FAILURE() << "the checkout ended while loading: " << c->errorCode().value_or(0) << " "
                    << c->errorDescription().value_or("");
    }
    return screen;
  }

  // The host's screen as the root of the application's window (a challenge then goes on top of the checkout), until
  // the returned value goes.
  struct HostWindow {
    std::shared_ptr<platform::Window> window;
    // The window is let go before the application's state is reset. A test keeps the returned
    // value in its first local, so this runs after its other locals have gone.
    ~HostWindow() {
      window.reset();
      platform::resetApplicationForTesting();
    }
  };
  // The braces build the value directly in the caller's variable, so the destructor and its reset
  // run once, at the end of the test.
  HostWindow hostWindow() { return {testsupport::openHostWindow(host_)}; }

  // The text challenge the checkout presents, once shown; null when none came (or the checkout ended first).
  std::shared_ptr<PLTextChallengeController> textChallengeOver(const std::shared_ptr<CheckoutViewController>& screen) {
    std::shared_ptr<PLTextChallengeController> challenge;
    // A result already in completions_ ends this wait at once, so the vector must be empty when
    // the helper is called.
    waitFor([&] {
      auto nav = std::dynamic_pointer_cast<platform::NavigationController>(screen->presentedViewController());
      // A controller still being presented does not count yet, so that typing and tapping start
      // when the challenge is fully on screen.
      if (!nav || nav->isBeingPresented()) return false;
      challenge = std::dynamic_pointer_cast<PLTextChallengeController>(nav->topViewController());
      // The type has to be set as well as the view loaded: a loaded screen with no challenge in it
      // is not ready for an answer.
      return (challenge && challenge->isViewLoaded() && challenge->challengeType()) || !completions_.empty();
    });
    // Checked again because the wait may also have ended by a result or by the timeout, with a
    // controller that is only half ready.
    return challenge && challenge->challengeType() ? challenge : nullptr;
  }

  // Returns false when the time runs out. Tests assert it where the next step reads
  // completions_[0], which would not exist after a timeout.
  static bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
    return platform::MainQueue::shared().runUntil(done, timeout);
  }
  // Compares pointers, so another controller presented by the host does not count. A null screen
  // would compare equal when nothing is presented, hence the ASSERT_TRUE(screen) in tests that
  // rely on this.
  bool screenShown(const std::shared_ptr<CheckoutViewController>& screen) {
    return host_->presentedViewController() == screen;
  }

  // The row whose title is `title`, scrolled on screen and expanded (tapping it when it is not).
  template <class Cell>
  std::shared_ptr<Cell> expand(const std::shared_ptr<CheckoutViewController>& screen, const std::string& title) {
    auto table = screen->impl().tableView();
    auto handler = screen->impl().tableViewHandler();
    // Titles need not be unique: two rows are called Sandbox Wallet, and SavedNonCardMethod shows
    // by its option id that the saved one, listed first, is the one found.
    auto at = handler ? testsupport::checkoutRowTitled(*handler, title) : std::nullopt;
    if (!at) return nullptr;
    // The tap is left out when the row is already selected, since what is wanted is an open row
    // and not a change of state.
    if (!testsupport::checkoutRow(*handler, *at).state->isSelected) {
      UIDriver::tapRow(table, *at);
      platform::MainQueue::shared().runUntilIdle();
    }
    table->scrollToRow(*at);  // only rows on screen have cells
    // Gives null when the row's cell is of another class than the test asked for, so a row of the
    // wrong kind fails in the caller.
    auto cell = std::dynamic_pointer_cast<Cell>(table->cellForRow(*at));
    // The right class is not enough: a row that did not open has its boxes hidden, and typing into
    // them would prove nothing.
    if (cell && cell->expandedContainer()->isEffectivelyVisible()) return cell;
    return nullptr;
  }
  // Flattens the sections in their order, so a comparison with the result checks the order of the
  // rows too. Empty while the table has no handler.
  std::vector<std::string> rowTitles(const std::shared_ptr<CheckoutViewController>& screen) {
    std::vector<std::string> titles;
    if (!screen->impl().tableViewHandler()) return titles;
    for (const auto& s : screen->impl().tableViewHandler()->sections)
      for (const auto& i : s.items) titles.push_back(i.title);
    return titles;
  }
  // What a browser does on the provider's page: the sandbox records the person's decision.
  void visitProviderPage(const std::string& url, const std::string& decision = {}) {
    // The certificate is verified against the sandbox's own trust anchor. This client stands apart
    // from the web view, so the visit changes what the sandbox knows and not what the page shows.
    httplib::SSLClient client("127.0.0.1", sandbox_->settings().port);
    client.set_ca_cert_path(sandbox_->settings().trustAnchorPemPath.c_str());
    client.enable_server_certificate_verification(true);
    // Cuts off the gateway's address by length, leaving path and query. The URL therefore has to
    // start with gatewayUrl.
    std::string path = url.substr(sandbox_->settings().gatewayUrl.size());
    // Joined with an ampersand, so the page's URL must already carry a query. With no decision
    // given, the tests below end approved.
    if (!decision.empty()) path += "&decision=" + decision;
    auto answer = client.Get(path);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200);
  }
  std::shared_ptr<CheckoutWebViewController> redirectPage(const std::shared_ptr<CheckoutViewController>& screen) {
    // The result of the wait is dropped; after a timeout the cast below gives null, and the
    // caller's ASSERT reports it.
    waitFor([&] { return std::dynamic_pointer_cast<CheckoutWebViewController>(screen->presentedViewController()) != nullptr; });
    return std::dynamic_pointer_cast<CheckoutWebViewController>(screen->presentedViewController());
  }
  // The sandbox keeps requests of other sessions as well, hence the filter. The is_object() test
  // comes first because value() throws on JSON that is not an object.
  std::vector<json> bodies(const std::string& operation) {
    std::vector<json> found;
    for (const auto& r : sandbox_->requestsTo(operation))
      if (r.json.is_object() && r.json.value("sessionToken", "") == session_) found.push_back(r.json);
    return found;
  }

  // Static because gtest builds a new fixture for each test: a plain member would start over and
  // give two tests the same session.
  static int serial_;
  std::shared_ptr<platform::ViewController> host_;
  std::string session_;
  std::vector<std::shared_ptr<PLCreatePaymentOutput>> completions_;
  bool onMainThread_ = true;
};

int CheckoutE2E::serial_ = 0;

TEST_F(CheckoutE2E, NewCardApproved) {
  auto screen = open();
  ASSERT_TRUE(screen);
  // The comparison is exact, so it fixes the order as well. Sandbox Wallet stands there twice,
  // once as a saved method and once as one to choose anew.
  EXPECT_EQ(rowTitles(screen),
            (std::vector<std::string>{"Apple Pay", "4****1111", "4****1000", "4****0036", "Sandbox Wallet",
                                      "5****4444", "Card", "Sandbox Wallet", "Sandbox Bank transfer", "Bank Transfer"}));
  // Kept until the end: the shared pointer lets the boxes be read after the checkout has closed.
  auto card = expand<CardTableViewCell>(screen, "Card");
  ASSERT_TRUE(card);
  // The holder comes from the card in input(); the other boxes are left for the person.
  EXPECT_EQ(card->holderNameField()->textField()->text(), "Sandbox Tester");
  ASSERT_TRUE(UIDriver::typeText(card->numberField()->textField(), sandbox::cardFor(sandbox::CardPath::approved)));
  ASSERT_TRUE(UIDriver::typeText(card->expiryField()->textField(), "1230"));
  ASSERT_TRUE(UIDriver::typeText(card->cvvField()->textField(), "123"));
  // The grouped number and the brand icon are read only after the queue has drained.
  platform::MainQueue::shared().runUntilIdle();
  EXPECT_EQ(card->numberField()->textField()->text(), "4111 1111 1111 1111");
  EXPECT_EQ(card->numberField()->icon()->tag(), "Checkout/Methods/Visa");
  ASSERT_TRUE(UIDriver::tap(card->payButton()));
  ASSERT_TRUE(waitFor([&] { return !completions_.empty(); }));
  // Drained once more so that a second result would be counted and the closing of the screen can
  // finish.
  platform::MainQueue::shared().runUntilIdle();
  ASSERT_EQ(completions_.size(), 1u);
  EXPECT_EQ(completions_[0]->result(), Result::approved);
  EXPECT_TRUE(onMainThread_);
  EXPECT_FALSE(screenShown(screen));
  auto payment = bodies("clientPayment.do");
  ASSERT_EQ(payment.size(), 1u);
  EXPECT_EQ(payment[0]["sourceApplication"], "IOS_MOBILE_SDK_CHECKOUT");
  // The typed card left the row once the payment ended.
  EXPECT_EQ(card->cvvField()->textField()->text(), "");
  EXPECT_EQ(card->numberField()->textField()->text(), "");
}

// Pay pressed again (and the header's close) while the first payment runs: nothing starts, nothing closes, and the
// host hears that payment's own result once. With the challenge card the checkout's Pay is pressed again under the
// challenge, and the challenge's Submit twice.
TEST_F(CheckoutE2E, PayPressedAgainWhileThePaymentRunsChangesNothing) {
  // Declared first so that it is destroyed last, after the screens of both rounds.
  auto window = hostWindow();

  for (auto path : {sandbox::CardPath::approved, sandbox::CardPath::challengeText}) {
    SCOPED_TRACE(static_cast<int>(path));
    // Both the challenge helper and the waits take any entry as the end of this payment, so the
    // first round's result has to go.
    completions_.clear();
    // A new session for each round makes bodies() count just that round's requests.
    session_ = "e2e-checkout-" + std::to_string(++serial_);
    // ACS events are not filtered by session, so the place where this round starts is remembered.
    size_t acsEventsBefore = sandbox_->acsEvents().size();
    auto screen = open();
    ASSERT_TRUE(screen);
    auto card = expand<CardTableViewCell>(screen, "Card");
    ASSERT_TRUE(card);
    ASSERT_TRUE(UIDriver::typeText(card->numberField()->textField(), sandbox::cardFor(path)));
    ASSERT_TRUE(UIDriver::typeText(card->expiryField()->textField(), "1230"));
    ASSERT_TRUE(UIDriver::typeText(card->cvvField()->textField(), "123"));
    platform::MainQueue::shared().runUntilIdle();
    ASSERT_TRUE(UIDriver::tap(card->payButton()));
    // The return value is ignored: whether the tap is refused or has no effect does not matter, as
    // the counts at the end tell.
    UIDriver::tap(card->payButton());  // a double press
    // Waits until the sandbox has the first request, so that the next presses fall in the middle
    // of the payment. An early result also ends the wait, and the checks below then report it.
    ASSERT_TRUE(
        waitFor([&] { return !bodies("initPaymentWithCardTokenization.do").empty() || !completions_.empty(); }));
    UIDriver::tap(card->payButton());  // and again while the gateway answers
    UIDriver::tap(screen->impl().headerView()->closeButton());
    // Escape is a second way to close the screen, and it too must do nothing while the payment
    // runs.
    screen->performEscape();
    EXPECT_TRUE(screenShown(screen));

    if (path == sandbox::CardPath::challengeText) {
      auto challenge = textChallengeOver(screen);
      // gtest evaluates the streamed text only when the assertion fails, which here means that
      // completions_ has an entry, so reading the first one is valid.
      ASSERT_TRUE(completions_.empty()) << "ended before the challenge: "
                                        << completions_[0]->errorCode().value_or(0) << " "
                                        << completions_[0]->errorDescription().value_or("");
      ASSERT_TRUE(challenge);
      UIDriver::tap(card->payButton());  // the checkout's Pay, under the challenge
      ASSERT_TRUE(UIDriver::typeText(challenge->challengeEditText(), "1234"));
      ASSERT_TRUE(UIDriver::tap(challenge->challengeSubmitButton()));
      // The second press needs no result; the count of answers below shows that one went out.
      UIDriver::tap(challenge->challengeSubmitButton());
    }

    ASSERT_TRUE(waitFor([&] { return !completions_.empty(); }));
    // Pumps for the full 300 ms, since a second payment started by one of the extra presses would
    // report later than the first.
    platform::MainQueue::shared().runUntil([] { return false; }, 300ms);
    ASSERT_EQ(completions_.size(), 1u);
    EXPECT_EQ(completions_[0]->result(), Result::approved)
        << completions_[0]->errorCode().value_or(0) << " " << completions_[0]->errorDescription().value_or("");
    EXPECT_FALSE(screenShown(screen));
    // One payment: one start; its payment request once, and again with the challenge's result.
    EXPECT_EQ(bodies("initPaymentWithCardTokenization.do").size(), 1u);
    EXPECT_EQ(bodies("clientPayment.do").size(), path == sandbox::CardPath::challengeText ? 2u : 1u);
    if (path == sandbox::CardPath::challengeText) {
      int answers = 0;
      auto events = sandbox_->acsEvents();
      // Starts at the remembered index and counts just the CReq messages that carry an answer, so
      // the typed 1234 has to appear once despite the two presses on Submit.
      for (size_t i = acsEventsBefore; i < events.size(); ++i)
        if (events[i].kind == "CReq" && events[i].message.contains("challengeDataEntry")) ++answers;
      EXPECT_EQ(answers, 1);
    }
  }
}

TEST_F(CheckoutE2E, InvalidNewCardShowsErrorsAndSendsNothing) {
  auto screen = open();
  auto card = expand<CardTableViewCell>(screen, "Card");
  ASSERT_TRUE(card);
  // Differs from the approved test number in the last digit. That takes the Luhn sum from 30 to
  // 31, which 10 does not divide, so the number is refused on the device.
  ASSERT_TRUE(UIDriver::typeText(card->numberField()->textField(), "4111111111111112"));
  platform::MainQueue::shared().runUntilIdle();
  ASSERT_TRUE(UIDriver::tap(card->payButton()));
  platform::MainQueue::shared().runUntilIdle();
  EXPECT_EQ(card->numberField()->error(), "Please enter a valid card number");
  // Expiry and CVV were left empty, and their errors must show along with the number's: validation
  // does not stop at the first bad box.
  EXPECT_EQ(card->expiryField()->error(), "Please fill the expiry date");
  EXPECT_EQ(card->cvvField()->error(), "Please fill the CVV");
  EXPECT_TRUE(bodies("initPaymentWithCardTokenization.do").empty());
  EXPECT_TRUE(screenShown(screen));
  // Not loading means that the person can correct the boxes and press Pay again.
  EXPECT_FALSE(screen->impl().viewModel()->isLoading());
}

TEST_F(CheckoutE2E, SavedCardWithCvvApproved) {
  auto screen = open();
  auto saved = expand<UPOCardTableViewCell>(screen, "4****1111");
  ASSERT_TRUE(saved);
  // A saved card that is still valid asks for the CVV alone.
  EXPECT_TRUE(saved->expiryField()->isHidden());
  ASSERT_TRUE(UIDriver::typeText(saved->cvvField()->textField(), "123"));
  ASSERT_TRUE(UIDriver::tap(saved->payButton()));
  ASSERT_TRUE(waitFor([&] { return !completions_.empty(); }));
  EXPECT_EQ(completions_[0]->result(), Result::approved);
  auto init = bodies("initPaymentWithCardTokenization.do");
  ASSERT_EQ(init.size(), 1u);
  // The request names the card by its id in the saved list; together with the typed CVV that is
  // all the person's input in it.
  EXPECT_EQ(init[0]["paymentOption"]["userPaymentOptionId"], "2001");
  EXPECT_EQ(init[0]["paymentOption"]["card"]["CVV"], "123");

  // An expired saved card asks for a new expiry first.
  auto again = open();
  auto expired = expand<UPOCardTableViewCell>(again, "5****4444");
  ASSERT_TRUE(expired);
  EXPECT_FALSE(expired->expiryField()->isHidden());
  ASSERT_TRUE(UIDriver::typeText(expired->cvvField()->textField(), "123"));
  ASSERT_TRUE(UIDriver::tap(expired->payButton()));
  // The error is read after a drain and not after a wait for a result, because this press must not
  // lead to one.
  platform::MainQueue::shared().runUntilIdle();
  EXPECT_EQ(expired->expiryField()->error(), "Please fill the expiry date");
  // The one entry is the first card's approval, so the expired card has ended nothing.
  EXPECT_EQ(completions_.size(), 1u);
}

TEST_F(CheckoutE2E, SavedCardWithTextChallengeOnTheKitsScreens) {
  // The host's screen is the root of the application's window, so the challenge must go on top of the checkout.
  auto window = hostWindow();

  auto screen = open();
  ASSERT_TRUE(screen);
  auto saved = expand<UPOCardTableViewCell>(screen, "4****1000");
  ASSERT_TRUE(saved);
  ASSERT_TRUE(UIDriver::typeText(saved->cvvField()->textField(), "123"));
  ASSERT_TRUE(UIDriver::tap(saved->payButton()));

  auto challenge = textChallengeOver(screen);
  // The message reads the first result only if the assertion fails, and then there is one.
  ASSERT_TRUE(completions_.empty()) << "ended before the challenge: " << completions_[0]->errorCode().value_or(0) << " "
                                    << completions_[0]->errorDescription().value_or("");
  ASSERT_TRUE(challenge);
  ASSERT_TRUE(UIDriver::typeText(challenge->challengeEditText(), "1234"));
  ASSERT_TRUE(UIDriver::tap(challenge->challengeSubmitButton()));

  ASSERT_TRUE(waitFor([&] { return !completions_.empty(); }));
  platform::MainQueue::shared().runUntil([] { return false; }, 300ms);
  ASSERT_EQ(completions_.size(), 1u);
  EXPECT_EQ(completions_[0]->result(), Result::approved) << completions_[0]->errorDescription().value_or("");
  EXPECT_TRUE(onMainThread_);
  EXPECT_FALSE(screenShown(screen));
  // Neither the challenge nor the checkout may be left over the host's screen.
  EXPECT_FALSE(host_->presentedViewController());
  auto init = bodies("initPaymentWithCardTokenization.do");
  ASSERT_EQ(init.size(), 1u);
  EXPECT_EQ(init[0]["paymentOption"]["userPaymentOptionId"], "2002");
  // Events of earlier tests may be in this list as well, so the check below asks whether 1234 is
  // among the answers and not how many there are.
  std::vector<json> answers;
  for (const auto& e : sandbox_->acsEvents())
    if (e.kind == "CReq" && e.message.contains("challengeDataEntry")) answers.push_back(e.message["challengeDataEntry"]);
  EXPECT_NE(std::find(answers.begin(), answers.end(), json("1234")), answers.end());
  EXPECT_TRUE(saved->cvvField()->textField()->text().empty());
}

TEST_F(CheckoutE2E, AlternativeMethodRedirectAutoClose) {
  auto screen = open();
  auto bank = expand<DynamicCardTableViewCell>(screen, "Sandbox Bank transfer");
  ASSERT_TRUE(bank);
  const auto& boxes = *bank->fields();
  // On a mismatch the message names the method and the title, which tells a wrong row from a wrong
  // set of boxes.
  ASSERT_EQ(boxes.size(), 2u) << bank->currentAPM()->paymentMethod << " " << bank->titleLabel()->textOrEmpty();
  ASSERT_TRUE(UIDriver::typeText(boxes[0]->textField(), "DE89370400440532013000"));
  // The second box takes its value from a picker in place of the keyboard, so it is chosen by row
  // and not typed.
  auto picker = std::dynamic_pointer_cast<platform::PickerView>(boxes[1]->textField()->inputView());
  // Picking row 1 must appear in the body as bank SBX2.
  ASSERT_TRUE(UIDriver::pickRow(picker, 1));
  // This tick is what the body must carry as savePm true.
  ASSERT_TRUE(UIDriver::tap(bank->checkButton()));
  ASSERT_TRUE(UIDriver::tap(bank->payButton()));
  auto page = redirectPage(screen);
  ASSERT_TRUE(page);
  auto payment = bodies("clientPayment.do");
  ASSERT_EQ(payment.size(), 1u) << json(payment).dump();
  // The whole object is compared, so an extra key would fail too. reference has no box among the
  // two on screen and still goes out, as empty text.
  EXPECT_EQ(payment[0]["paymentOption"],
            (json{{"savePm", true},
                  {"alternativePaymentMethod",
                   {{"paymentMethod", "apmgw_SandboxBank"}, {"iban", "DE89370400440532013000"}, {"bank", "SBX2"},
                    {"reference", ""}}}}));
  EXPECT_EQ(payment[0]["currencyCode"], "EUR");
  // A redirect is not an outcome: the host hears nothing while the provider's page is open.
  EXPECT_TRUE(completions_.empty());

  std::string url = *page->url();
  // The visit comes before the page moves on, because the status query that follows asks the
  // sandbox for the decision recorded here.
  visitProviderPage(url);
  // An ordinary page load must leave the redirect page open; only the move to the autoclose
  // address below ends it.
  platform::WebViewDriver::commitLoad(page->webView());
  EXPECT_EQ(screen->presentedViewController(), page);
  // The query after autoclose.html must not keep the address from being recognised.
  // SavedNonCardMethod uses the same address without one.
  platform::WebViewDriver::navigate(page->webView(), sandbox_->settings().gatewayUrl + "/autoclose.html?done=1");
  ASSERT_TRUE(waitFor([&] { return !completions_.empty(); }));
  platform::MainQueue::shared().runUntilIdle();
  ASSERT_EQ(completions_.size(), 1u);
  EXPECT_EQ(completions_[0]->result(), Result::approved);
  // The approval comes from one status query, not from the page's address alone.
  EXPECT_EQ(bodies("getPaymentStatus").size(), 1u);
  EXPECT_FALSE(screenShown(screen));
}

TEST_F(CheckoutE2E, RedirectPageCancelled) {
  // The person declined on the provider's page, then left with Cancel: the status query tells the outcome.
  auto screen = open();
  auto wallet = expand<BaseTableViewCell>(screen, "Sandbox Wallet");
  ASSERT_TRUE(wallet);
  ASSERT_TRUE(UIDriver::tap(wallet->payButton()));
  auto page = redirectPage(screen);
  ASSERT_TRUE(page);
  // Recorded before Cancel is tapped, as the query that Cancel starts has to find the decline
  // already there.
  visitProviderPage(*page->url(), "decline");
  ASSERT_TRUE(UIDriver::tap(page->cancelButton()));
  ASSERT_TRUE(waitFor([&] { return !completions_.empty(); }));
  EXPECT_EQ(completions_[0]->result(), Result::declined);
  EXPECT_FALSE(screenShown(screen));

  // Cancelled before anything happened: the payment is still pending (9072), nothing is reported, the rows stay.
  session_ = "e2e-checkout-pending";
  auto second = open(nullptr, session_);
  // The wallet page is opened again, but this time nobody visits the provider, so the sandbox has
  // no decision to give.
  auto row = expand<BaseTableViewCell>(second, "Sandbox Wallet");
  ASSERT_TRUE(UIDriver::tap(row->payButton()));
  auto pending = redirectPage(second);
  ASSERT_TRUE(pending);
  ASSERT_TRUE(UIDriver::tap(pending->cancelButton()));
  // Both conditions are needed: the sandbox records the query before the kit has dealt with the
  // answer. The new session keeps the first checkout's query out of the count.
  ASSERT_TRUE(waitFor([&] { return bodies("getPaymentStatus").size() == 1 && !second->impl().viewModel()->isLoading(); }));
  platform::MainQueue::shared().runUntilIdle();
  // Still the decline from the first checkout; the pending payment has added no result.
  EXPECT_EQ(completions_.size(), 1u);
  EXPECT_TRUE(screenShown(second));
  EXPECT_FALSE(second->presentedViewController());
}

TEST_F(CheckoutE2E, SavedNonCardMethod) {
  auto screen = open();
  // The saved wallet comes first (My payment methods).
  auto handler = screen->impl().tableViewHandler();
  ASSERT_TRUE(handler);
  auto saved = expand<BaseTableViewCell>(screen, "Sandbox Wallet");
  ASSERT_TRUE(saved);
  ASSERT_TRUE(UIDriver::tap(saved->payButton()));
  auto page = redirectPage(screen);
  ASSERT_TRUE(page);
  auto payment = bodies("clientPayment.do");
  ASSERT_EQ(payment.size(), 1u);
  // A saved method is sent as its id alone, with no method name or fields. The id also proves that
  // the saved row was used and not the later one of the same title.
  EXPECT_EQ(payment[0]["paymentOption"], (json{{"userPaymentOptionId", "2004"}}));
  EXPECT_EQ(payment[0]["currencyCode"], "EUR");
  // No decision is passed here, and the sandbox then reports the payment as approved.
  visitProviderPage(*page->url());
  platform::WebViewDriver::navigate(page->webView(), sandbox_->settings().gatewayUrl + "/autoclose.html");
  ASSERT_TRUE(waitFor([&] { return !completions_.empty(); }));
  EXPECT_EQ(completions_[0]->result(), Result::approved);
}

TEST_F(CheckoutE2E, WalletAuthorisedAndCancelled) {
  auto screen = open();
  auto row = expand<ApplePayTableViewCell>(screen, "Apple Pay");
  ASSERT_TRUE(row);
  ASSERT_TRUE(UIDriver::tap(row->applePayButton()));
  auto sheet = screen->impl().applePaySheet();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(screen->presentedViewController(), sheet);
  // input() passes merchant.com.pelora.example, so the identifier on the sheet is not the one
  // given by the host.
  EXPECT_EQ(sheet->request().merchantIdentifier, "merchant.com.pelora.sandbox");
  ASSERT_TRUE(sheet->authorize(R"({"version":"EC_v1","data":"c2FuZGJveA=="})"));
  // The authorization result is set while the sheet is still open. Payment and closing are two
  // steps, and the host's callback belongs to the second.
  ASSERT_TRUE(waitFor([&] { return sheet->authorizationResult().has_value(); }));
  EXPECT_EQ(sheet->authorizationResult()->status, platform::PaymentAuthorizationResult::Status::success);
  EXPECT_TRUE(completions_.empty());  // reported once the sheet has closed
  ASSERT_TRUE(sheet->finish());
  ASSERT_TRUE(waitFor([&] { return !completions_.empty(); }));
  platform::MainQueue::shared().runUntilIdle();
  ASSERT_EQ(completions_.size(), 1u);
  EXPECT_EQ(completions_[0]->result(), Result::approved);
  // An authorised payment already has its answer, so closing the sheet must not ask for the
  // status. The cancelled sheet below is the opposite case.
  EXPECT_TRUE(bodies("getPaymentStatus").empty());
  auto payment = bodies("clientPayment.do");
  ASSERT_EQ(payment.size(), 1u);
  EXPECT_EQ(payment[0]["paymentOption"]["card"]["externalToken"]["externalTokenProvider"], "ApplePay");

  // The person closes the sheet without paying: a status query, no payment, no result.
  session_ = "e2e-checkout-wallet-cancel";
  auto second = open(nullptr, session_);
  auto again = expand<ApplePayTableViewCell>(second, "Apple Pay");
  ASSERT_TRUE(UIDriver::tap(again->applePayButton()));
  auto cancelled = second->impl().applePaySheet();
  // The null test comes first, so a sheet that did not open fails the assertion and is not
  // dereferenced.
  ASSERT_TRUE(cancelled && cancelled->finish());
  // Waits for the query to be recorded, the sheet to be gone and the loading to end; any one of
  // these alone could hold while the others are still under way.
  ASSERT_TRUE(waitFor([&] {
    return bodies("getPaymentStatus").size() == 1 && !second->presentedViewController() &&
           !second->impl().viewModel()->isLoading();
  }));
  platform::MainQueue::shared().runUntilIdle();
  // The authorised payment ran under the earlier session, so an empty list here speaks for the
  // cancelled sheet alone.
  EXPECT_TRUE(bodies("clientPayment.do").empty());
  EXPECT_EQ(completions_.size(), 1u);
  EXPECT_TRUE(screenShown(second));
}

TEST_F(CheckoutE2E, DeleteSavedCardReloadsTheLists) {
  auto screen = open();
  auto saved = expand<UPOCardTableViewCell>(screen, "4****0036");
  ASSERT_TRUE(saved);
  // The tap only asks: nothing is deleted until the alert is answered with Remove.
  ASSERT_TRUE(UIDriver::tap(saved->deleteButton()));
  auto alert = std::dynamic_pointer_cast<platform::AlertController>(screen->presentedViewController());
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), "Remove payment method");
  EXPECT_EQ(alert->message(), "Once removed, this payment method will no longer be available. Are you sure?");
  ASSERT_EQ(alert->actions().size(), 2u);
  EXPECT_EQ(alert->actions()[0]->title(), "Remove");
  EXPECT_EQ(alert->actions()[0]->style(), platform::AlertAction::Style::destructive);
  EXPECT_EQ(alert->actions()[1]->title(), "Cancel");
  ASSERT_TRUE(UIDriver::tapAlertAction(alert, "Remove"));
  // The first clientGetUserUPOs.do came from opening the checkout, so the second is the reload
  // after the deletion. The rows are read once that loading has ended.
  ASSERT_TRUE(waitFor([&] { return bodies("clientGetUserUPOs.do").size() == 2 && !screen->impl().viewModel()->isLoading(); }));
  auto titles = rowTitles(screen);
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "4****0036"), 0);
  // The other saved card has to survive, which tells a reloaded list from one that was merely
  // emptied.
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "4****1111"), 1);
  // at(0) throws when no deletion was sent, which fails the test instead of reading past the end.
  EXPECT_EQ(bodies("clientDeleteUPO.do").at(0)["userPaymentOptionId"], "2003");
  EXPECT_TRUE(completions_.empty());
  EXPECT_TRUE(screenShown(screen));
}

TEST_F(CheckoutE2E, ListLoadFailureIsAnErrorResult) {
  // The session text is what makes the list request fail. expectRows is false because the early
  // end, which open() would otherwise report, is the result wanted here.
  auto screen = open(nullptr, "expired-session", false);
  ASSERT_TRUE(waitFor([&] { return !completions_.empty(); }));
  platform::MainQueue::shared().runUntilIdle();
  ASSERT_EQ(completions_.size(), 1u);
  EXPECT_EQ(completions_[0]->result(), Result::error);
  EXPECT_EQ(completions_[0]->errorCode(), 1069);
  // With no rows to show, the checkout closes by itself after reporting the error.
  EXPECT_FALSE(screenShown(screen));
}

TEST_F(CheckoutE2E, DeclinedCardWithFallback) {
  int fallbacks = 0;
  // The fallback reads this by reference, so one open checkout can be answered differently for
  // each of its two payments.
  CheckoutCompletionAction answer = CheckoutCompletionAction::backToCheckout;
  auto screen = open([&](auto result, auto controller, auto decision) {
    ++fallbacks;
    EXPECT_EQ(result->result(), Result::declined);
    decision(answer);
  });
  auto card = expand<CardTableViewCell>(screen, "Card");
  ASSERT_TRUE(card);
  ASSERT_TRUE(UIDriver::typeText(card->numberField()->textField(), sandbox::cardFor(sandbox::CardPath::declined)));
  ASSERT_TRUE(UIDriver::typeText(card->expiryField()->textField(), "1230"));
  ASSERT_TRUE(UIDriver::typeText(card->cvvField()->textField(), "123"));
  ASSERT_TRUE(UIDriver::tap(card->payButton()));
  // The count goes up inside the fallback, before the checkout has acted on the decision, so the
  // end of loading is awaited as well before the screen is judged.
  ASSERT_TRUE(waitFor([&] { return fallbacks == 1 && !screen->impl().viewModel()->isLoading(); }));
  platform::MainQueue::shared().runUntilIdle();
  EXPECT_TRUE(screenShown(screen));
  // Going back to the checkout keeps the payment completion silent: the decline reached the host
  // through the fallback alone.
  EXPECT_TRUE(completions_.empty());
  // The card data is gone from the row; the person types again and gives up with dismiss.
  EXPECT_EQ(card->cvvField()->textField()->text(), "");
  answer = CheckoutCompletionAction::dismiss;
  // Both payments use the declined card, so only the changed answer can account for the different
  // ending.
  ASSERT_TRUE(UIDriver::typeText(card->numberField()->textField(), sandbox::cardFor(sandbox::CardPath::declined)));
  ASSERT_TRUE(UIDriver::typeText(card->expiryField()->textField(), "1230"));
  ASSERT_TRUE(UIDriver::typeText(card->cvvField()->textField(), "123"));
  ASSERT_TRUE(UIDriver::tap(card->payButton()));
  // Loading is not part of this condition, because dismiss takes the screen away; the drain that
  // follows lets it close.
  ASSERT_TRUE(waitFor([&] { return fallbacks == 2; }));
  platform::MainQueue::shared().runUntilIdle();
  EXPECT_FALSE(screenShown(screen));
  // Here dismiss closes the screen without calling the completion, whereas on the card field the
  // same answer is followed by one callback. For the checkout the fallback is the host's only news
  // of the decline.
  EXPECT_TRUE(completions_.empty());
}

}  // namespace
}  // namespace pelora
