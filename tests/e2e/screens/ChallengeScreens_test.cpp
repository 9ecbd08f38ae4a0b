// Challenged payments through the public entry points against the loopback sandbox, shown on the kit's own screens
// and answered by a person through the UI and web drivers: typing into the real answer field, tapping the real
// buttons and boxes, the Cancel bar button, application notifications and the HTML page's form. Each case checks
// the CReqs the sandbox decrypted, the one host callback on the main thread and the container's presentation.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "PeloraLinquoSDK/challenge-ui/ChallengeScreenHost.h"
#include "PeloraLinquoSDK/challenge-ui/PLMultiSelectorController.h"
#include "PeloraLinquoSDK/challenge-ui/PLOutOfBandController.h"
#include "PeloraLinquoSDK/challenge-ui/PLSingleSelectorController.h"
#include "PeloraLinquoSDK/challenge-ui/PLTextChallengeController.h"
#include "PeloraLinquoSDK/challenge-ui/PLWebChallengeController.h"
#include "PeloraLinquoSDK/challenge-ui/ProgressDialog.h"
#include "PeloraLinquoSDK/flow/GatewayCalls.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/records/PeloraUICustomization.h"
#include "PeloraLinquoSDK/threeds/ThreeDSAPI.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewFinder.h"
#include "platform/ui/Window.h"
#include "platform/web/WebViewDriver.h"
#include "sandbox/Sandbox.h"
#include "tests/support/HostDoubles.h"
#include "tests/support/HostWindow.h"
#include "tests/support/KitAgainstSandbox.h"
#include "platform/testing/PlatformTesting.h"
#include "PeloraLinquoSDK/testing/KitTesting.h"

namespace pelora {
namespace {

using nlohmann::json;
using platform::UIDriver;
using testsupport::HostCallback;
using Result = PLOutput::PLOutputResult;
using namespace std::chrono_literals;

class ChallengeScreens : public testsupport::SandboxSuite {
 public:

  void SetUp() override {
    resetPeloraLinquoForTesting();
    PeloraLinquo::setup(PeloraLinquo::Environment::integration, testsupport::hostCustomization());
    ChallengeScreenHost::setFactory(nullptr);  // the kit's own container and screens
    ProgressDialog::setFactory(nullptr);
    sandbox_->setAcsMisbehaviour({});
    sandbox_->clearRecords();
    ThreeDSAPI::setRequestTimeoutForTesting(10s);
    platform::resetApplicationForTesting();
    root_ = std::make_shared<platform::ViewController>();
  }

  void TearDown() override {
    platform::MainQueue::shared().runUntil([] { return false; }, 100ms);
    flow::setGatewayPosterForTesting(nullptr);
    sandbox_->setAcsMisbehaviour({});
    platform::resetApplicationForTesting();
    window_.reset();
    platform::MainQueue::shared().runUntilIdle();
  }

  // The host application's window, its root view controller shown.
  void openWindow() { window_ = testsupport::openHostWindow(root_); }

  void pay(const std::string& card, HostCallback& host) {
    PeloraLinquo::createPayment(PLViewControllerOwner(root_), testsupport::cardPaymentInput(card, "session-screens"),
                                json::object(), false, host.make<PLCreatePaymentOutput>());
  }

  std::shared_ptr<platform::NavigationController> container() { return testsupport::presentedContainer(root_); }

  template <class S>
  std::shared_ptr<S> waitForScreen(const std::shared_ptr<PLBaseViewController>& previous = nullptr) {
    return testsupport::waitForScreen<S>(root_, previous, 20000ms);
  }

  void waitForResult(HostCallback& host) {
    EXPECT_TRUE(platform::MainQueue::shared().runUntil([&] { return host.calls > 0; }, 20000ms));
    platform::MainQueue::shared().runUntil([] { return false; }, 300ms);
    EXPECT_EQ(host.calls, 1);
    EXPECT_TRUE(host.onMainThread);
  }

  // The container is gone from the screen and no loading overlay is left on the window.
  void expectClosed() {
    EXPECT_TRUE(platform::MainQueue::shared().runUntil([&] { return !root_->presentedViewController(); }, 5000ms));
    if (window_) {
      auto left = platform::ViewFinder::findAll<ProgressDialog::ProgressView>(window_);
      EXPECT_TRUE(left.empty()) << left.size() << " overlay(s) left, the first "
                                << (left.empty() || left[0]->image() ? "with" : "without") << " an image";
    }
  }

  std::vector<json> creqs(std::size_t expected) {
    sandbox_->waitForRequests("/acs/challenge", expected, 5000ms);
    std::vector<json> out;
    for (auto& e : sandbox_->acsEvents()) {
      if (e.kind == "CReq") out.push_back(e.message);
    }
    return out;
  }

  // The CReqs as the kit must send them: the first with the identifiers and no answer, each later one the same with
  // its counter and exactly its answer fields.
  void expectCReqs(const std::vector<json>& answers) {
    auto sent = creqs(answers.size() + 1);
    ASSERT_EQ(sent.size(), answers.size() + 1);
    json first = sent[0];
    EXPECT_EQ(first.size(), 8u) << first.dump();
    for (const char* key : {"threeDSServerTransID", "acsTransID", "sdkTransID", "threeDSRequestorAppURL"}) {
      EXPECT_TRUE(first.contains(key) && first[key].is_string()) << key;
    }
    EXPECT_EQ(first["messageType"], "CReq");
    EXPECT_EQ(first["messageVersion"], "2.1.0");
    EXPECT_EQ(first["challengeWindowSize"], "05");
    EXPECT_EQ(first["sdkCounterStoA"], "000");
    for (std::size_t i = 0; i < answers.size(); ++i) {
      json expected = first;
      char counter[24];
      std::snprintf(counter, sizeof counter, "%03zu", i + 1);
      expected["sdkCounterStoA"] = counter;
      expected.update(answers[i]);
      EXPECT_EQ(sent[i + 1], expected) << "CReq " << i + 1;
    }
    std::string violations;
    for (const auto& v : sandbox_->violations()) violations += v.note + "; ";
    EXPECT_EQ(violations, "");
  }

  // Types `code` into the text screen's answer field and taps its submit button, as a person would.
  static bool enterCode(const std::shared_ptr<PLTextChallengeController>& screen, const std::string& code) {
    return UIDriver::typeText(screen->challengeEditText(), code) && UIDriver::tap(screen->challengeSubmitButton());
  }

  static void expectApproved(HostCallback& host) {
    ASSERT_TRUE(host.result());
    EXPECT_EQ(host.result()->result(), Result::approved) << host.result()->errorDescription().value_or("");
  }

  static void backgroundAndForeground() {
    UIDriver::postAppNotification(platform::notifications::applicationWillResignActive);
    UIDriver::postAppNotification(platform::notifications::applicationDidEnterBackground);
    UIDriver::postAppNotification(platform::notifications::applicationWillEnterForeground);
    UIDriver::postAppNotification(platform::notifications::applicationDidBecomeActive);
  }

  std::shared_ptr<platform::ViewController> root_;
  std::shared_ptr<platform::Window> window_;
};

TEST_F(ChallengeScreens, EveryKindEndsApproved) {
  struct Case {
    const char* card;
    std::function<void(ChallengeScreens&)> person;
    json answer;
  } cases[] = {
      {"4000000000001000",
       [](ChallengeScreens& t) {
         auto screen = t.waitForScreen<PLTextChallengeController>();
         ASSERT_TRUE(screen);
         EXPECT_EQ(screen->header()->text(), "Sandbox Bank verification");
         EXPECT_EQ(screen->textInfo2()->text(), "One-time code");
         ASSERT_TRUE(enterCode(screen, "1234"));
       },
       {{"challengeDataEntry", "1234"}}},
      {"4000000000001018",
       [](ChallengeScreens& t) {
         auto screen = t.waitForScreen<PLSingleSelectorController>();
         ASSERT_TRUE(screen);
         ASSERT_EQ(screen->checkboxes().size(), 2u);
         ASSERT_TRUE(UIDriver::tap(screen->checkboxes()[1]->checkbox()));
         ASSERT_TRUE(UIDriver::tap(screen->checkboxes()[0]->checkbox()));
         EXPECT_FALSE(screen->checkboxes()[1]->checkbox()->isChecked());
         ASSERT_TRUE(UIDriver::tap(screen->challengeSubmitButton()));
       },
       {{"challengeDataEntry", "phone"}}},
      {"4000000000001026",
       [](ChallengeScreens& t) {
         auto screen = t.waitForScreen<PLMultiSelectorController>();
         ASSERT_TRUE(screen);
         ASSERT_EQ(screen->checkboxes().size(), 3u);
         for (int i : {2, 1, 0, 1}) ASSERT_TRUE(UIDriver::tap(screen->checkboxes()[i]->checkbox()));
         ASSERT_TRUE(UIDriver::tap(platform::ViewFinder::findButton(screen->view(), "Submit")));
       },
       {{"challengeDataEntry", "chk1,chk3"}}},
      {"4000000000001034",
       [](ChallengeScreens& t) {
         auto screen = t.waitForScreen<PLOutOfBandController>();
         ASSERT_TRUE(screen);
         EXPECT_EQ(screen->textInfo1()->text(), "Approve the payment in your Sandbox Bank app, then tap Continue.");
         ASSERT_TRUE(UIDriver::tap(screen->continueButton()));
       },
       {{"oobContinue", true}}},
      {"4000000000001042",
       [](ChallengeScreens& t) {
         auto screen = t.waitForScreen<PLWebChallengeController>();
         ASSERT_TRUE(screen);
         auto web = screen->webView();
         EXPECT_EQ(platform::WebViewDriver::commitLoad(web), platform::NavigationActionPolicy::allow);
         EXPECT_EQ(web->url(), "about:blank");
         EXPECT_EQ(platform::WebViewDriver::submitForm(web, {{"otp", "1234"}}),
                   platform::NavigationActionPolicy::cancel);
       },
       {{"challengeHTMLDataEntry", "otp=1234"}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.card);
    TearDown();
    SetUp();
    openWindow();
    HostCallback host;
    pay(c.card, host);
    c.person(*this);
    waitForResult(host);
    expectApproved(host);
    expectCReqs({c.answer});
    expectClosed();
    EXPECT_FALSE(PeloraLinquo::isTransactionInProgress());
  }
}

TEST_F(ChallengeScreens, ResendThenTheRightCode) {
  openWindow();
  HostCallback host;
  pay("4000000000001000", host);
  auto first = waitForScreen<PLTextChallengeController>();
  ASSERT_TRUE(first);
  auto nav = container();
  ASSERT_TRUE(UIDriver::tap(first->challengeResendButton()));
  auto second = waitForScreen<PLTextChallengeController>(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(container(), nav);
  EXPECT_EQ(second->textInfo1()->text(), "We sent a new code. Enter 1234.");
  ASSERT_TRUE(enterCode(second, "1234"));
  waitForResult(host);
  expectApproved(host);
  expectCReqs({{{"resendChallenge", "Y"}}, {{"challengeDataEntry", "1234"}}});
  expectClosed();
}

TEST_F(ChallengeScreens, WrongThenRightCodeInTheSameContainer) {
  openWindow();
  HostCallback host;
  pay("4000000000001000", host);
  auto first = waitForScreen<PLTextChallengeController>();
  ASSERT_TRUE(first);
  auto nav = container();
  EXPECT_TRUE(first->warningIcon()->isHidden());
  ASSERT_TRUE(enterCode(first, "0000"));
  auto second = waitForScreen<PLTextChallengeController>(first);
  ASSERT_TRUE(second);
  // The next screen replaced the first in the same, still presented container.
  EXPECT_EQ(container(), nav);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(second->textInfo1()->text(), "Wrong code, 2 tries left. Enter 1234.");
  EXPECT_FALSE(second->warningIcon()->isHidden());
  EXPECT_EQ(second->challengeEditText()->text(), "");
  ASSERT_TRUE(enterCode(second, "1234"));
  waitForResult(host);
  expectApproved(host);
  expectCReqs({{{"challengeDataEntry", "0000"}}, {{"challengeDataEntry", "1234"}}});
  expectClosed();
}

TEST_F(ChallengeScreens, CancelBarButtonEndsWith10003) {
  openWindow();
  HostCallback host;
  pay("4000000000001018", host);
  auto screen = waitForScreen<PLSingleSelectorController>();
  ASSERT_TRUE(screen);
  auto cancel = screen->navigationItem().rightBarButtonItem;
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->title(), "Cancel");
  ASSERT_TRUE(UIDriver::tap(cancel));
  waitForResult(host);
  ASSERT_TRUE(host.result());
  EXPECT_EQ(host.result()->result(), Result::cancelled);
  EXPECT_EQ(host.result()->errorCode(), 10003);
  EXPECT_EQ(host.result()->errorDescription(), "User cancelled");
  expectCReqs({{{"challengeCancel", "01"}}});
  expectClosed();
}

TEST_F(ChallengeScreens, OutOfBandRefreshesAfterTheOtherApp) {
  openWindow();
  HostCallback host;
  pay("4000000000001034", host);
  auto first = waitForScreen<PLOutOfBandController>();
  ASSERT_TRUE(first);
  auto nav = container();
  backgroundAndForeground();
  auto refreshed = waitForScreen<PLOutOfBandController>(first);
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(container(), nav);
  EXPECT_TRUE(refreshed->shouldRefreshUI());
  EXPECT_EQ(refreshed->textInfo1()->text(),
            "Welcome back. If you approved the payment in your Sandbox Bank app, tap Continue.");
  EXPECT_EQ(refreshed->header()->text(), "Sandbox Bank verification");
  EXPECT_TRUE(refreshed->warningIcon()->isHidden());
  ASSERT_TRUE(UIDriver::tap(refreshed->continueButton()));
  waitForResult(host);
  expectApproved(host);
  // The refresh is local: the ACS heard only the continue.
  expectCReqs({{{"oobContinue", true}}});
  expectClosed();
}

TEST_F(ChallengeScreens, TextScreenKeepsTheTypedCodeAcrossBackgrounding) {
  openWindow();
  HostCallback host;
  pay("4000000000001000", host);
  auto screen = waitForScreen<PLTextChallengeController>();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(UIDriver::typeText(screen->challengeEditText(), "12"));
  backgroundAndForeground();
  platform::MainQueue::shared().runUntil([] { return false; }, 200ms);
  auto nav = container();
  ASSERT_TRUE(nav);
  EXPECT_EQ(nav->topViewController(), screen);
  EXPECT_EQ(screen->challengeEditText()->text(), "12");
  EXPECT_EQ(screen->textInfo1()->text(), "Enter the code 1234 that we sent to your phone ending in 42.");
  ASSERT_TRUE(enterCode(screen, "34"));
  waitForResult(host);
  expectApproved(host);
  expectCReqs({{{"challengeDataEntry", "1234"}}});
  expectClosed();
}

// A CRes whose acsUiType the kit has no screen for. The engine's response check refuses "06" before any screen is
// chosen (EMV error 203, sent to the ACS); "+1" passes that check as the number 1 and reaches the screen choice,
// which ends the challenge with "-1012". Both close the container the first screen opened.
TEST_F(ChallengeScreens, UnknownUiTypeOnTheSecondScreen) {
  struct Case {
    const char* acsUiType;
    int64_t code;
    const char* description;
  } cases[] = {
      {"+1", -1012, "Failed to parse CRes message - acsUiType is not a number (\"+1\")"},
      {"06", 203, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.acsUiType);
    TearDown();
    SetUp();
    sandbox::AcsMisbehaviour fault;
    fault.fault = sandbox::AcsFault::uiType;
    fault.atMessage = 1;
    fault.acsUiType = c.acsUiType;
    sandbox_->setAcsMisbehaviour(fault);
    openWindow();
    HostCallback host;
    pay("4000000000001000", host);
    auto screen = waitForScreen<PLTextChallengeController>();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(enterCode(screen, "0000"));
    waitForResult(host);
    ASSERT_TRUE(host.result());
    EXPECT_EQ(host.result()->result(), Result::error);
    EXPECT_EQ(host.result()->errorCode(), c.code);
    if (c.description) {
      EXPECT_EQ(host.result()->errorDescription(), c.description);
    }
    expectCReqs({{{"challengeDataEntry", "0000"}}});
    expectClosed();
  }
}

TEST_F(ChallengeScreens, NoWindowEndsAtOnceWith1032) {
  HostCallback host;
  pay("4000000000001000", host);
  // No clock is advanced: the result comes without waiting for the five-minute time-out.
  waitForResult(host);
  ASSERT_TRUE(host.result());
  EXPECT_EQ(host.result()->result(), Result::error);
  EXPECT_EQ(host.result()->errorCode(), -1032);
  EXPECT_EQ(host.result()->errorDescription(),
            "The challenge screen could not be shown: the application has no window");
  expectCReqs({});
  EXPECT_FALSE(root_->presentedViewController());
  EXPECT_FALSE(PeloraLinquo::isTransactionInProgress());
}

TEST_F(ChallengeScreens, WindowWithoutRootEndsWith1032) {
  openWindow();
  window_->setRootViewController(nullptr);
  HostCallback host;
  pay("4000000000001000", host);
  waitForResult(host);
  ASSERT_TRUE(host.result());
  EXPECT_EQ(host.result()->errorCode(), -1032);
  EXPECT_NE(host.result()->errorDescription().value_or("").find("could not be shown"), std::string::npos);
}

TEST_F(ChallengeScreens, BusyRootShowsTheChallengeOnTopOfWhatItPresents) {
  openWindow();
  auto other = std::make_shared<platform::ViewController>();
  ASSERT_TRUE(root_->present(other, false));
  HostCallback host;
  pay("4000000000001000", host);
  std::shared_ptr<PLTextChallengeController> screen;
  ASSERT_TRUE(platform::MainQueue::shared().runUntil(
      [&] {
        auto nav = std::dynamic_pointer_cast<platform::NavigationController>(other->presentedViewController());
        if (!nav || nav->isBeingPresented()) return false;
        screen = std::dynamic_pointer_cast<PLTextChallengeController>(nav->topViewController());
        return screen && screen->isViewLoaded() && screen->challengeType();
      },
      20000ms));
  ASSERT_TRUE(enterCode(screen, "1234"));
  waitForResult(host);
  expectApproved(host);
  EXPECT_TRUE(platform::MainQueue::shared().runUntil([&] { return !other->presentedViewController(); }, 5000ms));
  EXPECT_EQ(root_->presentedViewController(), other);
}

// The flow closes the challenge only once the final request to the gateway answers. In that gap the application goes
// to the background and comes back: the out-of-band screen does not come back, and its Continue, tapped anyway,
// sends nothing to the ACS after its final CRes.
TEST_F(ChallengeScreens, OutOfBandScreenStaysGoneOnceTheFinalCResIsIn) {
  // The second payment request is the final one, sent after the challenge: it waits for the test.
  int payments = 0;
  std::function<void()> releaseFinal;
  flow::setGatewayPosterForTesting([&](flow::GatewayOperation operation, const json& body,
                                       std::function<void(flow::GatewayAnswer)> completion) {
    if (operation == flow::GatewayOperation::clientPayment && ++payments == 2) {
      releaseFinal = [operation, body, completion] { flow::postWithGatewayClient(operation, body, completion); };
      return true;
    }
    return flow::postWithGatewayClient(operation, body, completion);
  });
  openWindow();
  HostCallback host;
  pay("4000000000001034", host);
  auto screen = waitForScreen<PLOutOfBandController>();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(UIDriver::tap(screen->continueButton()));
  ASSERT_TRUE(platform::MainQueue::shared().runUntil([&] { return releaseFinal != nullptr; }, 20000ms));
  EXPECT_TRUE(platform::MainQueue::shared().runUntil([&] { return !root_->presentedViewController(); }, 5000ms));

  backgroundAndForeground();
  platform::MainQueue::shared().runUntil([] { return false; }, 300ms);
  EXPECT_FALSE(root_->presentedViewController());
  // Whatever is left to tap: the screen shown now, else the one the person saw.
  auto shown = container() ? std::dynamic_pointer_cast<PLOutOfBandController>(container()->topViewController()) : nullptr;
  UIDriver::tap((shown ? shown : screen)->continueButton());
  platform::MainQueue::shared().runUntil([] { return false; }, 300ms);
  EXPECT_EQ(host.calls, 0);

  releaseFinal();
  waitForResult(host);
  expectApproved(host);
  expectCReqs({{{"oobContinue", true}}});
  expectClosed();
}

// The host's root view controller dismisses what it presents while the challenge runs: the person can no longer
// answer, so the challenge ends at once as an abandoned one (the ACS gets the EMV error 402, the host 10005), the
// payment is no longer running, and the next payment goes ahead.
TEST_F(ChallengeScreens, HostDismissingTheScreensEndsTheChallenge) {
  openWindow();
  HostCallback host;
  pay("4000000000001000", host);
  auto screen = waitForScreen<PLTextChallengeController>();
  ASSERT_TRUE(screen);
  root_->dismiss(true);
  // No clock is advanced: the result comes without waiting for the five-minute time-out.
  waitForResult(host);
  ASSERT_TRUE(host.result());
  EXPECT_EQ(host.result()->result(), Result::error);
  EXPECT_EQ(host.result()->errorCode(), 10005);
  EXPECT_EQ(host.result()->errorDescription(), "TIMED_OUT");
  EXPECT_FALSE(PeloraLinquo::isTransactionInProgress());
  std::vector<json> errors;
  for (auto& e : sandbox_->acsEvents()) {
    if (e.kind == "Erro-in") errors.push_back(e.message);
  }
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]["errorCode"], "402");
  expectCReqs({});
  expectClosed();

  HostCallback next;
  pay("4000000000001000", next);
  auto again = waitForScreen<PLTextChallengeController>();
  ASSERT_TRUE(again);
  EXPECT_EQ(next.calls, 0);
  ASSERT_TRUE(enterCode(again, "1234"));
  waitForResult(next);
  expectApproved(next);
}

}  // namespace
}  // namespace pelora
