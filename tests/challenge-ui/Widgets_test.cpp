// The small parts of the challenge screens: base64url pages, the HTML pseudo-address, the loading overlay, the check
// boxes and the information sections.
#include <gtest/gtest.h>

#include "PeloraLinquoSDK/challenge-ui/CheckBoxWithText.h"
#include "PeloraLinquoSDK/challenge-ui/ExpandableView.h"
#include "PeloraLinquoSDK/challenge-ui/PLWebChallengeController.h"
#include "PeloraLinquoSDK/challenge-ui/ProgressDialog.h"
#include "PeloraLinquoSDK/threeds/EngineConstants.h"
#include "PeloraLinquoSDK/threeds/Transaction.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewFinder.h"
#include "platform/ui/Window.h"
#include "platform/testing/PlatformTesting.h"

namespace pelora {
namespace {

using platform::Color;

// Tests the small units beneath the screens without an ACS: two functions by table, then views
// driven by taps or by the main queue. ProgressDialog's show and hide only queue their work, so
// the overlay tests must run the main queue before they look. They share the process-wide main
// queue and Application, which the Overlay fixture resets around each test; the check box and
// section tests need neither a window nor a queue run.
TEST(DecodeBase64Url, Table) {
  struct Case {
    const char* input;
    // No value means refused, while "" is a valid empty text: the empty input decodes to an empty
    // string and is no error.
    std::optional<std::string> text;
  } cases[] = {
      // RFC 4648 section 10, in URL form (no padding) and with the padding kept.
      {"", ""},
      {"Zg", "f"},
      {"Zm8", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg", "foob"},
      {"Zm9vYmE", "fooba"},
      {"Zm9vYmFy", "foobar"},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9vYmE=", "fooba"},
      // The URL alphabet's "-" and "_", and the standard "+" and "/".
      {"w7w_Pg", "\xC3\xBC?>"},
      {"w7w/Pg==", "\xC3\xBC?>"},
      {"PHA-w6k8L3A-", "<p>\xC3\xA9</p>"},
      {"PHA+w6k8L3A+", "<p>\xC3\xA9</p>"},
      {"w5xuw69jw7hkw6kg4pyTIH4_",
       "\xC3\x9Cn\xC3\xAF"
       "c\xC3\xB8"
       "d\xC3\xA9 \xE2\x9C\x93 ~?"},
      // Not UTF-8.
      {"__4", std::nullopt},
      {"wyg", std::nullopt},
      {"7aCA", std::nullopt},  // an encoded surrogate
      {"wIA", std::nullopt},   // an overlong form
      // Not base64.
      {"Z", std::nullopt},
      {"Zm9v!", std::nullopt},
      {"Zm 9v", std::nullopt},
      {"Zg=", "f"},  // padded up to a multiple of four
  };
  // Missing padding is filled in, so "Zg", "Zg=" and "Zg==" all give "f". "Z" cannot be completed
  // that way: one character carries 6 bits, less than a byte. Input whose bytes are not UTF-8
  // gives no text at all, not a partial one, and a space inside is not skipped.
  for (const auto& c : cases) {
    EXPECT_EQ(decodeBase64Url(c.input), c.text) << c.input;
  }
}

// The address is matched by its beginning, without regard to case, and what follows the first "?"
// is returned as it stands, even another pseudo-address. Where no "?" directly follows the path,
// as in challengeX?otp=1, the whole address is the data. No value means that the address is no
// answer, unlike "" for an empty query.
TEST(HtmlChallengeData, AddressTable) {
  struct Case {
    const char* url;
    std::optional<std::string> data;
  } cases[] = {
      {"HTTPS://EMV3DS/challenge?otp=1234&x=%41", "otp=1234&x=%41"},  // exact, not decoded
      {"https://emv3ds/challenge?otp=1234", "otp=1234"},              // lower case
      {"https://EMV3DS/Challenge?otp=1234", "otp=1234"},              // mixed case
      {"HTTPS://EMV3DS/challenge?a=HTTPS://EMV3DS/challenge?b", "a=HTTPS://EMV3DS/challenge?b"},
      {"HTTPS://EMV3DS/challenge", "HTTPS://EMV3DS/challenge"},  // no query: sent whole
      {"HTTPS://EMV3DS/challenge?", ""},
      {"HTTPS://EMV3DS/challengeX?otp=1", "HTTPS://EMV3DS/challengeX?otp=1"},
      {"https://acs.example/challenge?otp=1", std::nullopt},  // another address
      {"about:blank", std::nullopt},
      {"HTTPS://EMV3DS/chall", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(htmlChallengeData(c.url), c.data) << c.url;
  }
}

class Overlay : public ::testing::Test {
 protected:
  // The queue, the Application and the dialog factory outlive a test, so what an earlier one left
  // in them is cleared first.
  void SetUp() override {
    platform::resetMainQueueForTesting();
    platform::resetApplicationForTesting();
    ProgressDialog::setFactory(nullptr);
  }
  void TearDown() override {
    // Runs what is still queued before the Application is reset, so that no late show or hide
    // reaches the next test.
    platform::MainQueue::shared().runUntilIdle();
    platform::resetApplicationForTesting();
  }
  // Kept out of SetUp, as one test needs the case without a window; until this is called window_
  // is null.
  void openWindow() {
    auto scene = std::make_shared<platform::WindowScene>();
    platform::Application::shared().connectScene(scene);
    window_ = platform::Window::make();
    window_->setWindowScene(scene);
  }
  std::vector<std::shared_ptr<ProgressDialog::ProgressView>> overlays() {
    return platform::ViewFinder::findAll<ProgressDialog::ProgressView>(window_);
  }
  // A 1 x 1 PNG.
  static platform::Image logo() {
    return *platform::Image::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNgYGD4DwABBAEAgLvRWwAAAABJRU5ErkJggg==", "logo");
  }
  std::shared_ptr<platform::Window> window_;
};

// With a logo the box is white with a black spinner; without one it is clear with a white spinner.
// Both looks share the half-transparent black backdrop, the corner radius and the size limits.
TEST_F(Overlay, LooksWithAndWithoutImage) {
  openWindow();
  for (bool withImage : {true, false}) {
    SCOPED_TRACE(withImage);
    auto dialog = ProgressDialog::make(withImage ? std::make_shared<platform::Image>(logo()) : nullptr);
    dialog->show();
    EXPECT_TRUE(overlays().empty());  // only on the next turn of the main queue
    platform::MainQueue::shared().runUntilIdle();
    auto shown = overlays();
    ASSERT_EQ(shown.size(), 1u);
    auto overlay = shown[0];
    EXPECT_EQ(overlay->superview(), window_);
    EXPECT_EQ(overlay->backgroundColor(), Color(0, 0, 0, 0.5));
    EXPECT_EQ(overlay->withBackground(), withImage);
    EXPECT_EQ(overlay->box()->backgroundColor(), withImage ? Color::white() : Color::clear());
    EXPECT_EQ(overlay->box()->layer().cornerRadius, 10);
    auto spinner = platform::ViewFinder::findFirst<platform::ActivityIndicatorView>(overlay);
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_EQ(spinner->color(), withImage ? Color::black() : Color::white());
    auto images = platform::ViewFinder::findAll<platform::ImageView>(overlay);
    ASSERT_EQ(images.size(), withImage ? 1u : 0u);
    if (withImage) {
      EXPECT_EQ(images[0]->image()->tag(), "logo");
    }
    // The box stays between 55 and 200 points wide, and at least 55 high.
    bool atMost200 = false, atLeast55 = false, atLeast55High = false;
    for (const auto& k : overlay->box()->constraints()) {
      // Counts only fixed limits that are in force: a constraint with a second item ties the box
      // to another view, and an inactive one has no effect.
      if (k->secondItem() || !k->isActive()) continue;
      bool atLeast = k->relation() == platform::LayoutRelation::greaterThanOrEqual && k->constant() == 55;
      if (k->firstAttribute() == platform::LayoutAttribute::height) {
        atLeast55High = atLeast55High || atLeast;
      } else if (k->firstAttribute() == platform::LayoutAttribute::width) {
        atLeast55 = atLeast55 || atLeast;
        if (k->relation() == platform::LayoutRelation::lessThanOrEqual && k->constant() == 200) atMost200 = true;
      }
    }
    EXPECT_TRUE(atMost200);
    EXPECT_TRUE(atLeast55);
    EXPECT_TRUE(atLeast55High);
    dialog->hide();
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_TRUE(overlays().empty());
  }
}

// One hide removes the overlay although show was called twice, so calls are not counted against
// each other. The early hide has fully run before the first show and must not cancel it.
TEST_F(Overlay, ShowTwiceLeavesOneAndHideFirstDoesNothing) {
  openWindow();
  auto dialog = ProgressDialog::make(nullptr);
  dialog->hide();
  platform::MainQueue::shared().runUntilIdle();
  dialog->show();
  dialog->show();
  platform::MainQueue::shared().runUntilIdle();
  EXPECT_EQ(overlays().size(), 1u);
  dialog->hide();
  platform::MainQueue::shared().runUntilIdle();
  EXPECT_TRUE(overlays().empty());
}

TEST_F(Overlay, WithoutWindowNothingIsShown) {
  auto dialog = ProgressDialog::make(nullptr);
  dialog->show();
  platform::MainQueue::shared().runUntilIdle();
  // The view is still built, but with no window to go into it gets no superview, and the hide that
  // follows has to cope with that.
  ASSERT_TRUE(dialog->progressView());
  EXPECT_FALSE(dialog->progressView()->superview());
  dialog->hide();
  platform::MainQueue::shared().runUntilIdle();
}

// Two exchanges in a row leave at most one overlay; only the first carries the transaction's logo.
TEST_F(Overlay, TransactionExchangesLeaveOneOverlay) {
  openWindow();
  auto tx =
      Transaction::make("A000000999", DSPublicKey{"A000000999", "key", DSPublicKey::Algorithm::ec}, "d", "APP",
                        engine::kSdkReferenceNumber, "2.1.0", std::make_shared<UiCustomization>(), ConfigParameters());
  tx->setLogo(std::make_shared<platform::Image>(logo()));
  tx->onFinishedLoading();  // no dialog yet: nothing
  tx->onStartedLoading(true);
  platform::MainQueue::shared().runUntilIdle();
  ASSERT_EQ(overlays().size(), 1u);
  EXPECT_TRUE(overlays()[0]->withBackground());
  EXPECT_EQ(overlays()[0]->image()->tag(), "logo");
  // No onFinishedLoading comes between the two starts, so the second has to replace the overlay of
  // the first, here the one with the logo by one without an image.
  tx->onStartedLoading(false);
  platform::MainQueue::shared().runUntilIdle();
  ASSERT_EQ(overlays().size(), 1u);
  EXPECT_FALSE(overlays()[0]->image());
  tx->onFinishedLoading();
  platform::MainQueue::shared().runUntilIdle();
  EXPECT_TRUE(overlays().empty());
}

// Keeps the reported indexes in order, so that a missing or doubled report shows as well as a
// wrong one.
struct TapLog : CheckBoxWithTextDelegate {
  std::vector<int> taps;
  void checkBoxDidTap(int index) override { taps.push_back(index); }
};

// A radio stays checked on the second tap, while a checkbox is cleared by it. Both report each
// tap, so index 4 gives {4, 4}. Without an index the look changes but nothing is reported.
TEST(CheckBoxWithText, TapsByType) {
  struct Case {
    CheckBoxType type;
    std::optional<int> index;
    bool checkedAfterOne;
    bool checkedAfterTwo;
    std::vector<int> reported;
    const char* checkedImage;
  } cases[] = {
      {CheckBoxType::radio, 4, true, true, {4, 4}, "radioChecked"},
      {CheckBoxType::checkbox, 2, true, false, {2, 2}, "checkBoxChecked"},
      {CheckBoxType::checkbox, std::nullopt, true, false, {}, "checkBoxChecked"},
  };
  for (const auto& c : cases) {
    auto log = std::make_shared<TapLog>();
    auto line = CheckBoxWithText::make(c.type, c.index, std::string("Option"), log);
    auto box = line->checkbox();
    EXPECT_EQ(line->arrangedSubviews().size(), 2u);
    EXPECT_EQ(line->arrangedSubviews()[0], box);
    EXPECT_EQ(line->label()->text(), "Option");
    EXPECT_EQ(line->spacing(), 10);
    EXPECT_FALSE(box->isChecked());
    ASSERT_TRUE(platform::UIDriver::tap(box));
    EXPECT_EQ(box->isChecked(), c.checkedAfterOne);
    EXPECT_EQ(box->currentImage()->tag(), c.checkedImage);
    ASSERT_TRUE(platform::UIDriver::tap(box));
    EXPECT_EQ(box->isChecked(), c.checkedAfterTwo);
    EXPECT_EQ(log->taps, c.reported);
    // Measured after the second tap, so for the radio it is the checked image and for the checkbox
    // the unchecked one; both must be 30 pixels wide.
    EXPECT_EQ(box->currentImage()->pixelSize().width, 30);
  }
}

TEST(CheckBoxWithText, GoneDelegateOnlyChangesTheLook) {
  auto log = std::make_shared<TapLog>();
  auto line = CheckBoxWithText::make(CheckBoxType::radio, 1, std::nullopt, log);
  // Drops the test's only reference to the log before the tap, so the box may have nobody left to
  // report to.
  log.reset();
  ASSERT_TRUE(platform::UIDriver::tap(line->checkbox()));
  EXPECT_TRUE(line->checkbox()->isChecked());
}

// A missing text does not stop the section from opening: it unfolds to an empty one, and a second
// tap folds it again.
TEST(ExpandableView, StartsCollapsedAndToggles) {
  auto section = ExpandableView::make(std::string("Why?"), std::nullopt);
  EXPECT_EQ(section->titleLabel()->text(), "Why?");
  EXPECT_TRUE(section->titleLabel()->font().isBold());
  EXPECT_TRUE(section->whyInfoHiddenText()->isHidden());
  ASSERT_TRUE(platform::UIDriver::tap(section));
  EXPECT_FALSE(section->whyInfoHiddenText()->isHidden());
  EXPECT_EQ(section->whyInfoHiddenText()->textOrEmpty(), "");
  ASSERT_TRUE(platform::UIDriver::tap(section));
  EXPECT_TRUE(section->whyInfoHiddenText()->isHidden());
}

}  // namespace
}  // namespace pelora
