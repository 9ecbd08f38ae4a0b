/*
 * Runs one payment per challenge kind and lets a scripted person answer the screen that appears
 * over a headless host window. Each payment is started with a callback, then the matching person
 * function waits for its screen and acts on it through the UI or web driver. Those waits run the
 * main queue from this same thread, so the payment advances while the script waits. The callback
 * hands its output back through locals of the loop, and the run passes only if all the payments
 * end approved.
 */
#include "ChallengeScreensDemo.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "ExampleHost.h"
#include "PeloraLinquoSDK/challenge-ui/PLMultiSelectorController.h"
#include "PeloraLinquoSDK/challenge-ui/PLOutOfBandController.h"
#include "PeloraLinquoSDK/challenge-ui/PLSingleSelectorController.h"
#include "PeloraLinquoSDK/challenge-ui/PLTextChallengeController.h"
#include "PeloraLinquoSDK/challenge-ui/PLWebChallengeController.h"
#include "PeloraLinquoSDK/flow/PLUIOwner.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "platform/web/WebViewDriver.h"
#include "sandbox/TestCards.h"

using namespace pelora;
using pelora::sandbox::CardPath;
using platform::UIDriver;

namespace {

// The screen of type S the kit shows over `root`, once it has laid out its CRes (none after ten seconds).
template <class S>
std::shared_ptr<S> waitForScreen(const std::shared_ptr<platform::ViewController>& root,
                                 const std::shared_ptr<PLBaseViewController>& previous = nullptr) {
  // Stays null when the wait times out, which is how callers learn that the screen never came.
  std::shared_ptr<S> found;
  platform::MainQueue::shared().runUntil(
      [&] {
        // Both casts give null for a null or differently typed controller, so nothing presented
        // yet, or another kind of screen on top, just means trying again.
        auto nav = std::dynamic_pointer_cast<platform::NavigationController>(root->presentedViewController());
        auto top = nav ? std::dynamic_pointer_cast<S>(nav->topViewController()) : nullptr;
        // A screen without a challenge type has not taken in its CRes yet; touching its controls
        // now would be too early. `previous` rules out a screen that was already answered.
        if (!top || top == previous || !top->challengeType()) return false;
        found = top;
        return true;
      },
      std::chrono::seconds(10));
  return found;
}

// Missing text prints as an empty string. The label is padded to 8 characters so that the quoted
// texts line up.
void say(const char* what, const std::optional<std::string>& text) {
  std::printf("    screen %-8s \"%s\"\n", what, text.value_or("").c_str());
}

// What the person does on each kind of screen; false when the screen never came.
using Person = std::function<bool(const std::shared_ptr<platform::ViewController>& root)>;

// The result is that of the tap on submit, not of the payment, whose outcome arrives later through
// the callback.
bool typeTheCode(const std::shared_ptr<platform::ViewController>& root) {
  auto screen = waitForScreen<PLTextChallengeController>(root);
  if (!screen) return false;
  say("text", screen->textInfo1()->text());
  UIDriver::typeText(screen->challengeEditText(), sandbox::kChallengeOtp);
  return UIDriver::tap(screen->challengeSubmitButton());
}

bool chooseThePhone(const std::shared_ptr<platform::ViewController>& root) {
  auto screen = waitForScreen<PLSingleSelectorController>(root);
  // The empty check protects the index 0 used below.
  if (!screen || screen->checkboxes().empty()) return false;
  say("options", screen->checkboxes()[0]->label()->text());
  UIDriver::tap(screen->checkboxes()[0]->checkbox());
  return UIDriver::tap(screen->challengeSubmitButton());
}

bool tickTheTrueOnes(const std::shared_ptr<platform::ViewController>& root) {
  auto screen = waitForScreen<PLMultiSelectorController>(root);
  // Three options are needed because the script ticks the third and the first, leaving the second
  // alone.
  if (!screen || screen->checkboxes().size() < 3) return false;
  say("asks", screen->textInfo2()->text());
  UIDriver::tap(screen->checkboxes()[2]->checkbox());
  UIDriver::tap(screen->checkboxes()[0]->checkbox());
  return UIDriver::tap(screen->challengeSubmitButton());
}

// Needs two screens in turn: the one that sends the person to the bank, and its replacement after
// the return to the foreground.
bool approveInTheBankApp(const std::shared_ptr<platform::ViewController>& root) {
  auto screen = waitForScreen<PLOutOfBandController>(root);
  if (!screen) return false;
  say("text", screen->textInfo1()->text());
  // The person switches to the bank's application and comes back.
  UIDriver::postAppNotification(platform::notifications::applicationWillResignActive);
  // The order follows the app life cycle: resign active and enter background on leaving, enter
  // foreground and become active on return.
  UIDriver::postAppNotification(platform::notifications::applicationDidEnterBackground);
  UIDriver::postAppNotification(platform::notifications::applicationWillEnterForeground);
  UIDriver::postAppNotification(platform::notifications::applicationDidBecomeActive);
  // Passing the old screen makes the wait hold out for a different object; without it the old one,
  // still on top with its challenge type set, would match at once. `screen` also keeps that object
  // alive, so a new screen cannot reuse its address.
  auto refreshed = waitForScreen<PLOutOfBandController>(root, screen);
  if (!refreshed) return false;
  say("back", refreshed->textInfo1()->text());
  return UIDriver::tap(refreshed->continueButton());
}

bool fillThePage(const std::shared_ptr<platform::ViewController>& root) {
  auto screen = waitForScreen<PLWebChallengeController>(root);
  if (!screen) return false;
  auto web = screen->webView();
  // The load is committed first, then the page's HTML and URL are read and its form submitted.
  platform::WebViewDriver::commitLoad(web);
  std::printf("    page     %zu bytes of HTML at %s\n", platform::WebViewDriver::lastHTML(*web).value_or("").size(),
              web->url().value_or("").c_str());
  // An empty optional from submitForm counts as the page not having been answered.
  return platform::WebViewDriver::submitForm(web, {{"otp", sandbox::kChallengeOtp}}).has_value();
}

}  // namespace

bool runChallengeScreensDemo() {
  // The host's window: the kit presents its challenge container from its root view controller.
  auto scene = std::make_shared<platform::WindowScene>();
  // Connected before the window is attached to the scene, and disconnected again at the end of the
  // run.
  platform::Application::shared().connectScene(scene);
  auto window = platform::Window::make();
  window->setWindowScene(scene);
  auto root = std::make_shared<platform::ViewController>();
  window->setRootViewController(root);
  window->makeKeyAndVisible();

  // Card and person must belong together: an HTML card paired with typeTheCode would find no text
  // screen and give up after ten seconds.
  struct Run {
    CardPath path;
    const char* kind;
    Person person;
  } runs[] = {
      {CardPath::challengeText, "text", typeTheCode},
      {CardPath::challengeSingleSelect, "single select", chooseThePhone},
      {CardPath::challengeMultiSelect, "multi select", tickTheTrueOnes},
      {CardPath::challengeOutOfBand, "out of band", approveInTheBankApp},
      {CardPath::challengeHtml, "HTML", fillThePage},
  };
  bool allApproved = true;
  // Increased before each use, giving session ids example-challenge-session-1 to -5. The
  // "challenge" part keeps them apart from the payments in example.cpp, which also count from 1.
  int serial = 0;
  for (const auto& run : runs) {
    std::string card = sandbox::cardFor(run.path);
    bool done = false;
    std::shared_ptr<PLCreatePaymentOutput> output;
    std::printf("createPayment %s **** %s (3-D Secure 2 challenge, %s screen)\n", card.substr(0, 4).c_str(),
                card.substr(card.size() - 4).c_str(), run.kind);
    // The callback writes to `done` and `output` by reference; `done` is set last, once the output
    // is in place.
    PeloraLinquo::createPayment(PLViewControllerOwner(root), example::paymentInput(card, "challenge", ++serial), nlohmann::json::object(),
                                false, [&](std::shared_ptr<PLCreatePaymentOutput> o) {
                                  output = std::move(o);
                                  done = true;
                                });
    // Only chooses the wording of the message below; approval is judged from the output.
    bool answered = run.person(root);
    // Waits even when the person failed, since the payment can still end with a result of its own.
    platform::MainQueue::shared().runUntil([&] { return done; }, std::chrono::seconds(60));
    // Covers both a timeout and a callback that delivered a null output. One such payment fails
    // the whole run, but the remaining ones are still tried.
    if (!done || !output) {
      std::printf("    -> no result%s\n", answered ? "" : " (the screen never came)");
      allApproved = false;
      continue;
    }
    std::printf("    -> %s", output->result() == PLOutput::PLOutputResult::approved ? "APPROVED" : "NOT APPROVED");
    // Transaction id, error code and description are optional, so each is printed only when
    // present.
    if (output->transactionId()) std::printf(", transaction %s", output->transactionId()->c_str());
    if (output->errorCode()) std::printf(", error %lld", static_cast<long long>(*output->errorCode()));
    if (output->errorDescription()) std::printf(" \"%s\"", output->errorDescription()->c_str());
    std::printf("\n");
    if (output->result() != PLOutput::PLOutputResult::approved) allApproved = false;
    // The container closes on the main queue after the result.
    platform::MainQueue::shared().runUntil([&] { return !root->presentedViewController(); }, std::chrono::seconds(5));
  }
  platform::Application::shared().disconnectScene(scene);
  return allApproved;
}
