// The challenge screens on real containers against the in-test ACS: what each screen shows, what each person's action
// sends, the warning icon, the ACS images, orientation, and the screen choice for an unknown acsUiType.
#include "PeloraLinquoSDK/challenge-ui/PLMultiSelectorController.h"
#include "PeloraLinquoSDK/challenge-ui/PLOutOfBandController.h"
#include "PeloraLinquoSDK/challenge-ui/PLSingleSelectorController.h"
#include "PeloraLinquoSDK/challenge-ui/PLTextChallengeController.h"
#include "PeloraLinquoSDK/challenge-ui/PLWebChallengeController.h"
#include "ScreenTestSupport.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/UIDriver.h"
#include "platform/web/WebViewDriver.h"

namespace pelora {
namespace {

using nlohmann::json;
using platform::UIDriver;
using namespace std::chrono_literals;

// Runs whole challenges between the fixture's screen container and its ACS, and checks both ends:
// what the person sees and which CReqs go out. A test usually calls start with an acsUiType and a
// function that edits the first CRes, waits for the screen, acts through UIDriver or
// WebViewDriver, and then reads answers or the receiver's outcomes. Later effects arrive through
// the main queue, so a check must first run that queue. Tests with a table call TearDown and SetUp
// per case, so that each case has its own challenge.
class Screens : public testing::ScreenHarness {
 protected:
  // The answer CReqs the ACS received after the first.
  std::vector<json> answers(std::size_t expected) {
    // The CReq that opens the challenge counts too: answers(2) waits for three. A timeout fails
    // nothing here, so the caller must check the size of what it gets.
    platform::MainQueue::shared().runUntil([&] { return acs_->creqs().size() >= expected + 1; }, 3000ms);
    // Gives a surplus CReq time to arrive. With expected 0 the wait above ends as soon as the
    // opening CReq is in, so this pause is what lets an empty result mean that nothing was sent.
    runAWhile(50ms);
    auto all = acs_->creqs();
    // min keeps the start inside the list when no CReq came at all; begin() + 1 on an empty vector
    // would be undefined.
    return std::vector<json>(all.begin() + std::min<std::size_t>(1, all.size()), all.end());
  }
};

// Pins which address a scale picks and where it falls back to. Scale 3 tries the third address,
// then high, then medium. Scale 2 starts at high and never looks up, so {"m", "", "x"} gives "m".
// Scale 1 takes medium or nothing, even when larger images exist, and 1.5 behaves like 1.
TEST(ImageChoice, ByScreenScale) {
  struct Case {
    double scale;
    CRes::Image image;
    const char* expected;
  } cases[] = {
      {3, {"m", "h", "x"}, "x"}, {3, {"m", "h", ""}, "h"},  {3, {"m", "", ""}, "m"},
      {3, {"", "", ""}, ""},     {2, {"m", "h", "x"}, "h"}, {2, {"m", "", "x"}, "m"},
      {1, {"m", "h", "x"}, "m"}, {1, {"", "h", "x"}, ""},   {1.5, {"m", "h", "x"}, "m"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(imageURL(c.image, c.scale), c.expected) << c.scale << " " << c.image.medium << c.image.high;
  }
}

TEST_F(Screens, WarningIconRule) {
  struct Case {
    std::optional<std::string> indicator;
    bool shown;
  } cases[] = {{"Y", true}, {"y", false}, {"N", false}, {std::nullopt, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.indicator.value_or("(none)"));
    // Takes down what the fixture or the case before has set up, so that the screen and the
    // messages seen below belong to this case alone.
    TearDown();
    SetUp();
    start("01", std::make_shared<UiCustomization>(), [&](json& cres) {
      if (c.indicator) cres["challengeInfoTextIndicator"] = *c.indicator;
    });
    auto screen = waitForScreen<PLTextChallengeController>();
    ASSERT_TRUE(screen);
    EXPECT_EQ(!screen->warningIcon()->isHidden(), c.shown);
    EXPECT_EQ(screen->warningIcon()->image()->pixelSize().width, 57);
    // The warning shown is what assistive tools say of the answer field.
    EXPECT_EQ(screen->challengeEditText()->accessibility().error, c.shown ? screen->textInfo1()->text() : std::nullopt);
  }
}

// The refreshed out-of-band screen shows challengeAddInfo and never the warning icon.
TEST_F(Screens, OutOfBandRefreshHidesTheWarningIcon) {
  start("04", std::make_shared<UiCustomization>(), [](json& cres) {
    cres["challengeInfoTextIndicator"] = "Y";
    cres["challengeAddInfo"] = "Back again";
  });
  auto first = waitForScreen<PLOutOfBandController>();
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->warningIcon()->isHidden());
  // A foreground notification without a pause does nothing on a screen made without the refresh flag.
  UIDriver::postAppNotification(platform::notifications::applicationWillEnterForeground);
  runAWhile();
  EXPECT_EQ(container()->topViewController(), first);
  // The order matters: the pause has to come first for the next foreground notification to count
  // as a return and bring the refreshed screen.
  UIDriver::postAppNotification(platform::notifications::applicationWillResignActive);
  UIDriver::postAppNotification(platform::notifications::applicationWillEnterForeground);
  auto refreshed = waitForScreen<PLOutOfBandController>(first);
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(refreshed->textInfo1()->text(), "Back again");
  EXPECT_TRUE(refreshed->warningIcon()->isHidden());
  EXPECT_TRUE(answers(0).empty());
}

// An image address that is refused or no URL skips that image only: the heading and texts are still filled.
TEST_F(Screens, RefusedImageAddressesSkipOnlyTheImage) {
  // The refusals cover each scale of the ImageChoice table: 3 takes the http address, while 2
  // finds high empty and, like 1, ends at "not a url". The psImage has no address for any scale.
  start("01", std::make_shared<UiCustomization>(), [](json& cres) {
    cres["issuerImage"] = {{"medium", "not a url"}, {"high", ""}, {"extraHigh", "http://issuer.test/x.png"}};
    cres["psImage"] = {{"medium", ""}, {"high", ""}, {"extraHigh", ""}};
  });
  auto screen = waitForScreen<PLTextChallengeController>();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->header()->text(), "Verify it is you");
  EXPECT_EQ(screen->textInfo1()->text(), "Enter the code we sent.");
  EXPECT_EQ(screen->textInfo2()->text(), "Code");
  EXPECT_FALSE(screen->issuerImage()->image());
  EXPECT_FALSE(screen->psImage()->image());
}

// Typed text goes out untouched: " 12 34 " keeps its outer and inner spaces, and an empty field is
// sent as "" instead of being left out. Resend is an answer of its own, without
// challengeDataEntry.
TEST_F(Screens, TextScreenSendsWhatIsTyped) {
  struct Case {
    const char* typed;
    bool resend;
    json answer;
  } cases[] = {
      {"", false, {{"challengeDataEntry", ""}}},
      {" 12 34 ", false, {{"challengeDataEntry", " 12 34 "}}},
      {"", true, {{"resendChallenge", "Y"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TearDown();
    SetUp();
    start("01");
    auto screen = waitForScreen<PLTextChallengeController>();
    ASSERT_TRUE(screen);
    if (*c.typed) {
      ASSERT_TRUE(UIDriver::typeText(screen->challengeEditText(), c.typed));
    }
    ASSERT_TRUE(UIDriver::tap(c.resend ? screen->challengeResendButton() : screen->challengeSubmitButton()));
    auto sent = answers(1);
    ASSERT_EQ(sent.size(), 1u);
    // Reading a missing key with [] adds it to this copy as null, so a lack shows here as a
    // mismatch. The contains checks below rule out the other key.
    for (auto& [key, value] : c.answer.items()) EXPECT_EQ(sent[0][key], value);
    EXPECT_EQ(sent[0].contains("challengeDataEntry"), !c.resend);
    EXPECT_EQ(sent[0].contains("resendChallenge"), c.resend);
    runToOutcome();
  }
}

// A label decides whether its button is there: without resendInformationLabel the resend button is
// hidden and a tap on it is refused, while Submit stays.
TEST_F(Screens, TextScreenWithoutLabelsHidesItsButtons) {
  start("01", std::make_shared<UiCustomization>(), [](json& cres) {
    cres.erase("resendInformationLabel");
    cres["whyInfoText"] = "Because";
  });
  auto screen = waitForScreen<PLTextChallengeController>();
  ASSERT_TRUE(screen);
  EXPECT_FALSE(screen->challengeSubmitButton()->isHidden());
  EXPECT_TRUE(screen->challengeResendButton()->isHidden());
  EXPECT_FALSE(UIDriver::tap(screen->challengeResendButton()));
  // A "why" text without its label still shows the section, with an empty title; no "expand" text hides the other.
  EXPECT_FALSE(screen->whyInfoStackView()->isHidden());
  EXPECT_FALSE(screen->sperator1()->isHidden());
  EXPECT_EQ(screen->whyInfoStackView()->titleLabel()->textOrEmpty(), "");
  EXPECT_TRUE(screen->moreInfoStackView()->isHidden());
  EXPECT_TRUE(screen->sperator2()->isHidden());
  EXPECT_TRUE(screen->whyInfoStackView()->whyInfoHiddenText()->isHidden());
  ASSERT_TRUE(UIDriver::tap(screen->whyInfoStackView()));
  EXPECT_FALSE(screen->whyInfoStackView()->whyInfoHiddenText()->isHidden());
  EXPECT_EQ(screen->whyInfoStackView()->whyInfoHiddenText()->text(), "Because");
}

// Submit sends the keys of the checked boxes, joined by commas in list order: tapping C and then A
// still gives "a,c". With nothing checked no CReq goes out and the screen stays.
TEST_F(Screens, SelectScreensSendTheCheckedKeys) {
  struct Case {
    const char* name;
    const char* uiType;
    // Indexes into the three options, tapped in this order. {1, 1} taps B twice, which keeps a
    // single choice checked but clears a multiple one.
    std::vector<int> taps;
    std::optional<std::string> sent;  // none: the tap sends nothing
  } cases[] = {
      {"single: A then C", "02", {0, 2}, "c"},
      {"single: the same twice", "02", {1, 1}, "b"},
      {"single: nothing chosen", "02", {}, std::nullopt},
      {"multi: C then A, in list order", "03", {2, 0}, "a,c"},
      {"multi: B only", "03", {1}, "b"},
      {"multi: checked and unchecked", "03", {1, 1}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    start(c.uiType, std::make_shared<UiCustomization>(), [](json& cres) {
      cres["challengeSelectInfo"] = json::array({{{"a", "A"}}, {{"b", "B"}}, {{"c", "C"}}});
    });
    std::shared_ptr<PLSelectorController> screen;
    if (std::string(c.uiType) == "02") {
      screen = waitForScreen<PLSingleSelectorController>();
    } else {
      screen = waitForScreen<PLMultiSelectorController>();
    }
    ASSERT_TRUE(screen);
    ASSERT_EQ(screen->checkboxes().size(), 3u);
    EXPECT_EQ(screen->listStackView()->arrangedSubviews().size(), 3u);
    EXPECT_EQ(screen->checkboxes()[0]->label()->text(), "A");
    for (int i : c.taps) ASSERT_TRUE(UIDriver::tap(screen->checkboxes()[i]->checkbox()));
    // A different second choice on the single screen must clear the first: after {0, 2} box 0 is
    // unchecked. {1, 1} is left out because it repeats its box.
    if (std::string(c.uiType) == "02" && c.taps.size() == 2 && c.taps[0] != c.taps[1]) {
      EXPECT_FALSE(screen->checkboxes()[c.taps[0]]->checkbox()->isChecked());
    }
    ASSERT_TRUE(UIDriver::tap(screen->challengeSubmitButton()));
    // Asking for one answer where none is due would use up the full 3 s wait, so the count follows
    // the case.
    auto sent = answers(c.sent ? 1 : 0);
    if (c.sent) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0]["challengeDataEntry"], *c.sent);
    } else {
      EXPECT_TRUE(sent.empty());
      EXPECT_EQ(container()->topViewController(), screen);
    }
  }
}

// An option without a pair would leave a screen with no boxes and no way to answer: the CRes is refused before any
// screen is built, the ACS is told (203) and the challenge ends with that protocol error.
TEST_F(Screens, SelectCResWithAnOptionWithoutPairShowsNoScreen) {
  start("03", std::make_shared<UiCustomization>(), [](json& cres) {
    cres["challengeSelectInfo"] = json::array({{{"a", "A"}}, json::object(), {{"c", "C"}}});
  });
  runToOutcome();
  auto outcomes = receiver_->outcomes();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].kind, "protocolError");
  EXPECT_EQ(outcomes[0].code, "203");
  auto sent = acs_->errorMessages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["errorDetail"], "challengeSelectInfo");
  auto nav = container();
  EXPECT_FALSE(nav && std::dynamic_pointer_cast<PLMultiSelectorController>(nav->topViewController()));
}

// Portrait stacks the two buttons, with a spacing of 15 between the sections below; landscape puts
// them side by side and drops that spacing to 0.
TEST_F(Screens, OrientationRearrangesButtonsAndOptions) {
  start("01");
  auto text = waitForScreen<PLTextChallengeController>();
  ASSERT_TRUE(text);
  // Submit must stay first in both layouts, so the order is checked too. A failed ASSERT leaves
  // only this lambda, not the test, and the next turn is still tried.
  auto expectButtons = [&](platform::LayoutAxis axis, double sectionSpacing) {
    auto stack = text->buttonStackView();
    EXPECT_EQ(stack->axis(), axis);
    ASSERT_EQ(stack->arrangedSubviews().size(), 2u);
    EXPECT_EQ(stack->arrangedSubviews()[0], text->challengeSubmitButton());
    EXPECT_EQ(stack->arrangedSubviews()[1], text->challengeResendButton());
    EXPECT_EQ(text->expandViewsStackView()->spacing(), sectionSpacing);
  };
  expectButtons(platform::LayoutAxis::vertical, 15);
  UIDriver::rotate(platform::DeviceOrientation::landscapeLeft);
  expectButtons(platform::LayoutAxis::horizontal, 0);
  // Lying flat is neither portrait nor landscape, so the side-by-side layout from the turn before
  // must remain.
  UIDriver::rotate(platform::DeviceOrientation::faceUp);
  expectButtons(platform::LayoutAxis::horizontal, 0);
  UIDriver::rotate(platform::DeviceOrientation::portraitUpsideDown);
  expectButtons(platform::LayoutAxis::vertical, 15);
  UIDriver::rotate(platform::DeviceOrientation::landscapeRight);
  expectButtons(platform::LayoutAxis::horizontal, 0);
}

// Follows one page from its load to the answer. The page's own load is allowed. A link to another
// host is cancelled without a CReq. Submitting the form to the pseudo-address is cancelled too,
// but its query becomes challengeHTMLDataEntry.
TEST_F(Screens, HtmlScreenLoadsThePageAndSendsOnlyThePseudoAddress) {
  const std::string page =
      "<html><body><form action=\"HTTPS://EMV3DS/challenge\" method=\"get\">"
      "<input name=\"otp\" value=\"\"><input type=\"hidden\" name=\"x\" value=\"a b\"></form>"
      "</body></html>";
  start("05", std::make_shared<UiCustomization>(), [&](json& cres) { cres["acsHTML"] = testing::b64(page, true); });
  auto screen = waitForScreen<PLWebChallengeController>();
  ASSERT_TRUE(screen);
  auto web = screen->webView();
  EXPECT_EQ(platform::WebViewDriver::lastHTML(*web), page);
  EXPECT_EQ(platform::WebViewDriver::lastBaseURL(*web), std::nullopt);
  EXPECT_EQ(platform::WebViewDriver::commitLoad(web), platform::NavigationActionPolicy::allow);
  EXPECT_TRUE(screen->webViewDidFinishLoad());
  // A link elsewhere is cancelled and sends nothing.
  EXPECT_EQ(platform::WebViewDriver::navigate(web, "https://elsewhere.test/",
                                              platform::NavigationAction::Type::linkActivated),
            platform::NavigationActionPolicy::cancel);
  EXPECT_TRUE(answers(0).empty());
  EXPECT_EQ(platform::WebViewDriver::submitForm(web, {{"otp", "12 34"}}), platform::NavigationActionPolicy::cancel);
  auto sent = answers(1);
  ASSERT_EQ(sent.size(), 1u);
  // Form encoding turns spaces into plus signs, in the typed value as in the hidden one, and keeps
  // the order of the fields. The query is sent still encoded.
  EXPECT_EQ(sent[0]["challengeHTMLDataEntry"], "otp=12+34&x=a+b");
}

// One web screen serves several pages: the next page is loaded into the same web view, and a
// navigation to the pseudo-address must still reach the screen afterwards. The two answers come by
// an upper-case and a lower-case address.
TEST_F(Screens, HtmlScreenKeepsTheDelegateAndLoadsTheNextPage) {
  start("05");
  auto screen = waitForScreen<PLWebChallengeController>();
  ASSERT_TRUE(screen);
  // From now on the ACS answers with another page, named after the CReq's counter, until the third CReq.
  acs_->setScript([](testing::TestAcs& a, const json& creq) {
    std::string counter = creq.value("sdkCounterStoA", "");
    auto cres = a.cresFor(creq, "05", counter == "002");
    cres["acsHTML"] = testing::b64("<html>page " + counter + "</html>", true);
    return a.jose(cres);
  });
  ASSERT_TRUE(platform::WebViewDriver::navigate(screen->webView(), "HTTPS://EMV3DS/challenge?otp=1").has_value());
  // The same screen stays on top, so there is no new controller to wait for; the page text is the
  // sign that the next CRes has arrived.
  platform::MainQueue::shared().runUntil(
      [&] { return platform::WebViewDriver::lastHTML(*screen->webView()) == "<html>page 001</html>"; }, 3000ms);
  EXPECT_EQ(platform::WebViewDriver::lastHTML(*screen->webView()), "<html>page 001</html>");
  EXPECT_EQ(container()->topViewController(), screen);
  EXPECT_EQ(platform::WebViewDriver::loadCount(*screen->webView()), 2);
  ASSERT_TRUE(platform::WebViewDriver::navigate(screen->webView(), "https://emv3ds/challenge?otp=2").has_value());
  runToOutcome();
  auto sent = answers(2);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["challengeHTMLDataEntry"], "otp=1");
  EXPECT_EQ(sent[1]["challengeHTMLDataEntry"], "otp=2");
  ASSERT_EQ(receiver_->outcomes().size(), 1u);
  EXPECT_EQ(receiver_->outcomes()[0].kind, "completed");
}

// acsHTML is present, but the decoder gives no text for "__4", which its own table lists as not
// UTF-8. That is treated like a missing page: runtime error -1013, whose text says null.
TEST_F(Screens, HtmlPageThatIsNotUtf8Ends1013) {
  start("05", std::make_shared<UiCustomization>(), [](json& cres) { cres["acsHTML"] = "__4"; });
  runToOutcome();
  auto outcomes = receiver_->outcomes();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].kind, "runtimeError");
  EXPECT_EQ(outcomes[0].code, "-1013");
  EXPECT_EQ(outcomes[0].text, "Failed to parse CRes message - acsUiType is \"05\" but \"acsHTML\" is null");
  EXPECT_EQ(outcomes[0].text.size(), 70u);
  EXPECT_TRUE(outcomes[0].onMainThread);
}

// The screen choice refuses a kind it has no screen for: "-1012", reported once, and the container is dismissed.
TEST_F(Screens, UnknownAcsUiTypeIsARuntimeErrorAndDismisses) {
  struct Case {
    std::optional<std::string> acsUiType;
    const char* message;
  } cases[] = {
      {"06", "Failed to parse CRes message - acsUiType is not a number (\"06\")"},
      {"1", "Failed to parse CRes message - acsUiType is not a number (\"1\")"},
      {std::nullopt, "Failed to parse CRes message - acsUiType is not a number (\"(nil)\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TearDown();
    SetUp();
    start("01");
    auto screen = waitForScreen<PLTextChallengeController>();
    ASSERT_TRUE(screen);
    // A copy of the running challenge's CRes with one field changed goes straight to the
    // transaction, past the ACS and the parsing of its messages, so the screen choice itself has
    // to refuse it.
    CRes next = *screen->cres();
    next.acsUiType = c.acsUiType;
    tx_->handleCRes(next, false);
    runToOutcome();
    auto outcomes = receiver_->outcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, "runtimeError");
    EXPECT_EQ(outcomes[0].code, "-1012");
    EXPECT_EQ(outcomes[0].text, c.message);
    EXPECT_TRUE(outcomes[0].onMainThread);
    platform::MainQueue::shared().runUntil([&] { return !root_->presentedViewController(); }, 3000ms);
    EXPECT_FALSE(root_->presentedViewController());
  }
}

// A host screen that counts its returns to the screen.
class CountingScreen : public platform::ViewController {
 public:
  void viewDidAppear(bool animated) override {
    platform::ViewController::viewDidAppear(animated);
    ++appeared;
  }
  int appeared = 0;
};

// The challenge goes over what the host's root presents; two dismissals take the container down once, and leave the
// host's own screen presented, shown again exactly once.
TEST_F(Screens, DismissingTwiceDismissesOnceAndBeforeAnyScreenDoesNothing) {
  auto hostScreen = std::make_shared<CountingScreen>();
  hostScreen->setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
  ASSERT_TRUE(root_->present(hostScreen, false));
  platform::MainQueue::shared().runUntil([&] { return hostScreen->isVisible(); }, 3000ms);
  ASSERT_EQ(hostScreen->appeared, 1);
  // The ACS's first answer waits until the early dismissal has run, so it really comes before any screen.
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  // Runs while the ACS prepares its first answer and holds it back until set_value. The lambda
  // owns a copy of the shared_future, and the 5 s limit bounds the wait.
  start("01", std::make_shared<UiCustomization>(), [opened](nlohmann::json&) { opened.wait_for(5s); });
  tx_->dismissViewController();  // before any screen: no effect
  // Gives a dismissal that was only queued its turn; without this the two checks below could pass
  // before it had run.
  platform::MainQueue::shared().runUntilIdle();
  EXPECT_EQ(root_->presentedViewController(), hostScreen);
  EXPECT_TRUE(hostScreen->isVisible());
  open.set_value();
  std::shared_ptr<PLTextChallengeController> screen;
  // Looks for the container under hostScreen, since the challenge goes on top of it and not
  // directly on the root. Waiting for the end of the presentation keeps the next dismissal from
  // meeting a half-presented container.
  platform::MainQueue::shared().runUntil(
      [&] {
        auto nav = std::dynamic_pointer_cast<platform::NavigationController>(hostScreen->presentedViewController());
        screen = nav ? std::dynamic_pointer_cast<PLTextChallengeController>(nav->topViewController()) : nullptr;
        return nav && !nav->isBeingPresented() && screen && screen->challengeType();
      },
      5000ms);
  ASSERT_TRUE(screen);
  EXPECT_FALSE(hostScreen->isVisible());
  tx_->dismissViewController();
  platform::MainQueue::shared().runUntil([&] { return !hostScreen->presentedViewController(); }, 3000ms);
  tx_->dismissViewController();  // after the first has finished
  runAWhile();
  EXPECT_FALSE(hostScreen->presentedViewController());
  EXPECT_FALSE(screen->isVisible());
  EXPECT_EQ(root_->presentedViewController(), hostScreen);
  EXPECT_TRUE(hostScreen->isVisible());
  // One from its own presentation and one from the removal of the container above it.
  EXPECT_EQ(hostScreen->appeared, 2);
  EXPECT_EQ(receiver_->count(), 0u);  // the kit's own dismissals are no abandonment
}

// An HTML screen whose CRes carries a refresh page shows it when the application returns to the foreground; without
// one the page stays as it was. Nothing goes to the ACS either way.
TEST_F(Screens, HtmlScreenShowsItsRefreshPageOnReturn) {
  for (bool withRefresh : {true, false}) {
    SCOPED_TRACE(withRefresh ? "with a refresh page" : "without");
    TearDown();
    SetUp();
    start("05", std::make_shared<UiCustomization>(), [&](json& cres) {
      cres["acsHTML"] = testing::b64("<html>first</html>", true);
      if (withRefresh) cres["acsHTMLRefresh"] = testing::b64("<html>welcome back</html>", true);
    });
    auto first = waitForScreen<PLWebChallengeController>();
    ASSERT_TRUE(first);
    auto nav = container();
    UIDriver::postAppNotification(platform::notifications::applicationWillResignActive);
    UIDriver::postAppNotification(platform::notifications::applicationWillEnterForeground);
    if (withRefresh) {
      auto refreshed = waitForScreen<PLWebChallengeController>(first);
      ASSERT_TRUE(refreshed);
      EXPECT_EQ(container(), nav);
      EXPECT_EQ(platform::WebViewDriver::lastHTML(*refreshed->webView()), "<html>welcome back</html>");
    } else {
      // Nothing is expected to change, so there is no condition to wait for; the queue just gets
      // some time in which a wrong refresh could show.
      runAWhile();
      EXPECT_EQ(container()->topViewController(), first);
      EXPECT_EQ(platform::WebViewDriver::lastHTML(*first->webView()), "<html>first</html>");
      // The same HTML would also be seen after loading the first page again; a count of 1 rules
      // that out.
      EXPECT_EQ(platform::WebViewDriver::loadCount(*first->webView()), 1);
    }
    EXPECT_TRUE(answers(0).empty());
  }
}

// A web challenge after a text one: the next screen replaces the text screen in the same, still presented container,
// and takes the answers from there.
TEST_F(Screens, HtmlScreenReplacesTheTextScreenInTheSameContainer) {
  start("01");
  auto text = waitForScreen<PLTextChallengeController>();
  ASSERT_TRUE(text);
  auto nav = container();
  // The text answer carries counter "001" and gets a web CRes with a page that leaves the
  // challenge open. The web answer after it is "002" and gets the completing one.
  acs_->setScript([](testing::TestAcs& a, const json& creq) {
    bool second = creq.value("sdkCounterStoA", "") == "001";
    auto cres = a.cresFor(creq, "05", !second);
    if (second) cres["acsHTML"] = testing::b64("<html>page two</html>", true);
    return a.jose(cres);
  });
  ASSERT_TRUE(UIDriver::typeText(text->challengeEditText(), "1234"));
  ASSERT_TRUE(UIDriver::tap(text->challengeSubmitButton()));
  auto web = waitForScreen<PLWebChallengeController>();
  ASSERT_TRUE(web);
  EXPECT_EQ(container(), nav);
  // Still one controller: the web screen takes the text screen's place instead of being pushed
  // over it, so there is no way back to a question already answered.
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(platform::WebViewDriver::lastHTML(*web->webView()), "<html>page two</html>");
  ASSERT_TRUE(platform::WebViewDriver::navigate(web->webView(), "https://emv3ds/challenge?otp=5").has_value());
  runToOutcome();
  auto sent = answers(2);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["challengeDataEntry"], "1234");
  EXPECT_EQ(sent[1]["challengeHTMLDataEntry"], "otp=5");
  ASSERT_EQ(receiver_->outcomes().size(), 1u);
  EXPECT_EQ(receiver_->outcomes()[0].kind, "completed");
  platform::MainQueue::shared().runUntil([&] { return !root_->presentedViewController(); }, 3000ms);
  EXPECT_FALSE(root_->presentedViewController());
}

// A select CRes without options: the engine refuses it as the first answer (EMV error 201, no screen); given to a
// running challenge's container, the screen shows no box and its Submit sends nothing.
TEST_F(Screens, SelectScreenWithoutOptions) {
  start("02", std::make_shared<UiCustomization>(), [](json& cres) { cres.erase("challengeSelectInfo"); });
  runToOutcome();
  ASSERT_EQ(receiver_->outcomes().size(), 1u);
  EXPECT_EQ(receiver_->outcomes()[0].kind, "protocolError");
  EXPECT_EQ(receiver_->outcomes()[0].code, "201");
  ASSERT_EQ(acs_->errorMessages().size(), 1u);
  EXPECT_EQ(acs_->errorMessages()[0]["errorCode"], "201");
  EXPECT_FALSE(container());

  TearDown();
  SetUp();
  start("01");
  auto text = waitForScreen<PLTextChallengeController>();
  ASSERT_TRUE(text);
  std::shared_ptr<PLSelectorController> previous;
  for (const char* uiType : {"02", "03"}) {
    SCOPED_TRACE(uiType);
    CRes bare = *text->cres();
    bare.acsUiType = uiType;
    bare.challengeSelectInfo.reset();
    tx_->handleCRes(bare, false);
    std::shared_ptr<PLSelectorController> select;
    platform::MainQueue::shared().runUntil(
        [&] {
          auto nav = container();
          select = nav ? std::dynamic_pointer_cast<PLSelectorController>(nav->topViewController()) : nullptr;
          // Both passes wait for the common base class, so in the second one the "02" screen still
          // on top would match at once. Comparing with previous holds the wait until the "03"
          // screen is there.
          return select && select != previous && select->challengeType();
        },
        3000ms);
    previous = select;
    ASSERT_TRUE(select);
    EXPECT_TRUE(select->checkboxes().empty());
    EXPECT_TRUE(select->listStackView()->arrangedSubviews().empty());
    ASSERT_TRUE(UIDriver::tap(select->challengeSubmitButton()));
    EXPECT_TRUE(answers(0).empty());
    EXPECT_EQ(container()->topViewController(), select);
  }
  EXPECT_EQ(receiver_->count(), 0u);
}

// Turning the device lays the options out the other way and keeps every check; the answer is the same.
TEST_F(Screens, RotatingASelectScreenKeepsTheChecks) {
  start("03", std::make_shared<UiCustomization>(), [](json& cres) {
    cres["challengeSelectInfo"] = json::array({{{"a", "A"}}, {{"b", "B"}}, {{"c", "C"}}});
  });
  auto screen = waitForScreen<PLMultiSelectorController>();
  ASSERT_TRUE(screen);
  ASSERT_EQ(screen->checkboxes().size(), 3u);
  ASSERT_TRUE(UIDriver::tap(screen->checkboxes()[0]->checkbox()));
  ASSERT_TRUE(UIDriver::tap(screen->checkboxes()[2]->checkbox()));
  struct Turn {
    platform::DeviceOrientation orientation;
    platform::LayoutAxis axis;
  } turns[] = {{platform::DeviceOrientation::landscapeLeft, platform::LayoutAxis::horizontal},
               {platform::DeviceOrientation::portrait, platform::LayoutAxis::vertical},
               {platform::DeviceOrientation::landscapeRight, platform::LayoutAxis::horizontal}};
  for (const auto& t : turns) {
    UIDriver::rotate(t.orientation);
    EXPECT_EQ(screen->listStackView()->axis(), t.axis);
    auto arranged = screen->listStackView()->arrangedSubviews();
    ASSERT_EQ(arranged.size(), 3u);
    // The same objects in the same order: new boxes could lose their checks, and another order
    // could change what is sent.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(arranged[i], screen->checkboxes()[i]);
    EXPECT_TRUE(screen->checkboxes()[0]->checkbox()->isChecked());
    EXPECT_FALSE(screen->checkboxes()[1]->checkbox()->isChecked());
    EXPECT_TRUE(screen->checkboxes()[2]->checkbox()->isChecked());
  }
  ASSERT_TRUE(UIDriver::tap(screen->challengeSubmitButton()));
  auto sent = answers(1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["challengeDataEntry"], "a,c");
}

// Continue tapped twice before the ACS answers sends one CReq: the screen has answered; the challenge ends once, and
// a tap after its end sends nothing.
TEST_F(Screens, OutOfBandContinueTappedTwice) {
  // The ACS holds its answers until both taps are in.
  std::promise<void> bothTapped;
  std::shared_future<void> tapped = bothTapped.get_future().share();
  start("04");
  auto screen = waitForScreen<PLOutOfBandController>();
  ASSERT_TRUE(screen);
  // Replaces the script after the opening CRes has been shown, so the hold applies to the answers
  // to Continue. The future is captured by value and waited on for at most 5 s.
  acs_->setScript([tapped](testing::TestAcs& a, const json& creq) {
    tapped.wait_for(5s);
    return a.jose(a.cresFor(creq, "04", true));
  });
  ASSERT_TRUE(UIDriver::tap(screen->continueButton()));
  // The button takes this tap as well, so the single CReq found below is not owed to a disabled
  // control.
  ASSERT_TRUE(UIDriver::tap(screen->continueButton()));
  bothTapped.set_value();
  runToOutcome();
  platform::MainQueue::shared().runUntil([&] { return receiver_->count() > 0 && !root_->presentedViewController(); },
                                         3000ms);
  auto sent = answers(1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["oobContinue"], true);
  EXPECT_EQ(sent[0]["sdkCounterStoA"], "001");
  ASSERT_EQ(receiver_->outcomes().size(), 1u);
  EXPECT_EQ(receiver_->outcomes()[0].kind, "completed");
  EXPECT_FALSE(root_->presentedViewController());
  // The result is ignored, since the screen is no longer presented and the tap may be refused.
  // What counts is that the list of answers does not grow.
  UIDriver::tap(screen->continueButton());
  runAWhile();
  EXPECT_EQ(answers(1).size(), 1u);
}

// A screen left over from a closed transaction sends nothing when tapped.
TEST_F(Screens, ScreenOfAClosedTransactionDoesNothing) {
  start("01");
  auto screen = waitForScreen<PLTextChallengeController>();
  ASSERT_TRUE(screen);
  // The test's own pointer keeps the screen alive after the close, and typing into it still works.
  // Submit and Cancel must then both end without a CReq.
  tx_->close();
  ASSERT_TRUE(UIDriver::typeText(screen->challengeEditText(), "1"));
  UIDriver::tap(screen->challengeSubmitButton());
  screen->cancelButtonTapped();
  runAWhile();
  EXPECT_TRUE(answers(0).empty());
}

}  // namespace
}  // namespace pelora
