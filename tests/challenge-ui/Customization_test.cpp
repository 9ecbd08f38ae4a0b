// How the challenge screens apply the EMV UI customization, one case per rule, on real screens in the kit's
// container.
#include <atomic>
#include <future>

#include "PeloraLinquoSDK/challenge-ui/PLOutOfBandController.h"
#include "PeloraLinquoSDK/challenge-ui/PLTextChallengeController.h"
#include "PeloraLinquoSDK/records/HexColor.h"
#include "ScreenTestSupport.h"
#include "platform/ui/UIDriver.h"

namespace pelora {
namespace {

using platform::Color;
using platform::Font;

// Adds nothing to the harness, but lets the tests call its protected SetUp and TearDown, which the
// table test does for each row.
class CustomizationRules : public testing::ScreenHarness {};

// The font name is fixed to one that exists, so a check that expects the system font shows that
// the name was ignored rather than not found.
std::shared_ptr<ButtonCustomization> button(const std::string& bg, const std::string& text, int size, int radius) {
  auto b = std::make_shared<ButtonCustomization>();
  b->backgroundColor = bg;
  b->textColor = text;
  b->textFontName = "Helvetica";
  b->textFontSize = size;
  b->cornerRadius = radius;
  return b;
}

// The flow's own customization: a toolbar only.
std::shared_ptr<ToolbarCustomization> flowToolbar(const std::string& font) {
  // Each value here is visible in a check: the background has no '#', the title size is 17, and
  // the empty header text must replace the default title instead of falling back to it.
  auto t = std::make_shared<ToolbarCustomization>();
  t->textFontName = font;
  t->textColor = "#000000";
  t->textFontSize = 17;
  t->backgroundColor = "40C1AC";
  t->headerText = "";
  return t;
}

// The look of a button that no customization touched. Only the face colour differs between
// buttons, "#4684C1" for submit and "#7F7F7F" for resend, so it is passed in. Rows that customize
// one button call this for the others, to catch a style that spreads.
void expectBuiltInButton(const std::shared_ptr<platform::Button>& b, const char* face) {
  EXPECT_EQ(b->backgroundColor(), colorFromHex(face));
  EXPECT_EQ(b->currentTitleColor(), Color::white());
  EXPECT_EQ(b->titleLabel()->font(), Font::system(15));
  EXPECT_EQ(b->layer().cornerRadius, 0);
}

// The absence of a custom view is what tells the plain item from the customized one. The ASSERT
// leaves only this helper, so the caller goes on with its other checks.
void expectPlainCancel(PLBaseViewController& screen) {
  auto item = screen.navigationItem().rightBarButtonItem;
  ASSERT_TRUE(item);
  EXPECT_EQ(item->title(), "Cancel");
  EXPECT_FALSE(item->customView());
  EXPECT_EQ(item->tintColor(), Color::black());
}

TEST_F(CustomizationRules, TextScreenTable) {
  // The built-in text colour. Some checks capture it by reference, which holds because the rows
  // are run before this function returns.
  const Color grey(128.0 / 255, 128.0 / 255, 128.0 / 255, 1);
  // One row per rule: `build` fills an otherwise empty customization before the challenge starts,
  // and `check` looks at the resulting screen and its navigation bar. To add a rule, add a row;
  // the loop below needs no change.
  struct Case {
    const char* name;
    std::function<void(UiCustomization&)> build;
    std::function<void(PLTextChallengeController&, platform::NavigationBar&)> check;
  } cases[] = {
      {"none", [](UiCustomization&) {},
       [&](PLTextChallengeController& s, platform::NavigationBar& bar) {
         // With no toolbar customization the title is the built-in one; the next row shows an
         // empty header text taking its place.
         EXPECT_EQ(s.title(), "Secure Checkout");
         EXPECT_EQ(bar.barTintColor(), colorFromHex("#8EB4E3"));
         EXPECT_EQ(bar.titleTextAttributes().foregroundColor, Color::black());
         expectPlainCancel(s);
         expectBuiltInButton(s.challengeSubmitButton(), "#4684C1");
         expectBuiltInButton(s.challengeResendButton(), "#7F7F7F");
         EXPECT_EQ(s.header()->font(), Font::boldSystem(17));
         EXPECT_EQ(s.header()->textColor(), grey);
         EXPECT_EQ(s.challengeEditText()->font(), Font::system(15));
         EXPECT_EQ(s.challengeEditText()->layer().borderWidth, 0);
         EXPECT_EQ(s.challengeEditText()->borderStyle(), platform::TextBorderStyle::none);
       }},
      {"toolbar only, as the flow builds it",
       [](UiCustomization& ui) { ui.toolbarCustomization = flowToolbar("Helvetica"); },
       [](PLTextChallengeController& s, platform::NavigationBar& bar) {
         EXPECT_EQ(s.title(), "");
         EXPECT_EQ(bar.barTintColor(), colorFromHex("40C1AC"));
         // The same colour written with '#', so that both spellings must parse to one value.
         EXPECT_EQ(bar.barTintColor(), colorFromHex("#40C1AC"));
         EXPECT_EQ(bar.titleTextAttributes().font, Font::named("Helvetica", 17));
         EXPECT_EQ(bar.titleTextAttributes().foregroundColor, Color::black());
         expectPlainCancel(s);
         expectBuiltInButton(s.challengeSubmitButton(), "#4684C1");
         expectBuiltInButton(s.challengeResendButton(), "#7F7F7F");
       }},
      {"toolbar with a font that does not exist",
       [](UiCustomization& ui) { ui.toolbarCustomization = flowToolbar("NoSuchFont-Regular"); },
       [](PLTextChallengeController&, platform::NavigationBar& bar) {
         // A missing toolbar font falls back to the system font but keeps the requested size of
         // 17. The label and text box rows below expect their default fonts instead, and lose the
         // size.
         EXPECT_EQ(bar.titleTextAttributes().font, Font::system(17));
       }},
      {"CANCEL only changes the bar button",
       [](UiCustomization& ui) {
         // The toolbar is needed here: the row after this one sets the same cancel button without
         // it and gets the plain item.
         ui.toolbarCustomization = flowToolbar("Helvetica");
         ui.setButtonCustomization(button("#FF0000", "#00FF00", 13, 6), ButtonType::cancel);
       },
       [](PLTextChallengeController& s, platform::NavigationBar&) {
         auto item = s.navigationItem().rightBarButtonItem;
         // Inside a row's lambda an ASSERT ends that row's check only, and the loop moves on to
         // the next row.
         ASSERT_TRUE(item);
         auto custom = std::dynamic_pointer_cast<platform::Button>(item->customView());
         ASSERT_TRUE(custom);
         EXPECT_EQ(custom->title(), "Cancel");
         EXPECT_EQ(custom->frame().size.width, 25);
         EXPECT_EQ(custom->frame().size.height, 25);
         EXPECT_EQ(custom->backgroundColor(), Color::red());
         EXPECT_EQ(custom->layer().cornerRadius, 6);
         EXPECT_TRUE(custom->layer().masksToBounds);
         EXPECT_EQ(custom->titleLabel()->textColor(), Color::green());
         // The button asked for Helvetica at 13; only the 13 is used.
         EXPECT_EQ(custom->titleLabel()->font(), Font::system(13));
         expectBuiltInButton(s.challengeSubmitButton(), "#4684C1");
         expectBuiltInButton(s.challengeResendButton(), "#7F7F7F");
       }},
      {"CANCEL without a toolbar keeps the plain item",
       [](UiCustomization& ui) { ui.setButtonCustomization(button("#FF0000", "#00FF00", 13, 6), ButtonType::cancel); },
       [](PLTextChallengeController& s, platform::NavigationBar&) { expectPlainCancel(s); }},
      {"SUBMIT",
       [](UiCustomization& ui) { ui.setButtonCustomization(button("0000FF", "#FF0000", 19, 4), ButtonType::submit); },
       [](PLTextChallengeController& s, platform::NavigationBar&) {
         auto b = s.challengeSubmitButton();
         EXPECT_EQ(b->backgroundColor(), Color::blue());
         EXPECT_EQ(b->layer().cornerRadius, 4);
         EXPECT_TRUE(b->layer().masksToBounds);
         EXPECT_EQ(b->titleLabel()->textColor(), Color::red());
         EXPECT_EQ(b->currentTitleColor(), Color::red());
         EXPECT_EQ(b->titleLabel()->font(), Font::system(19));  // the size only, never the font name
         expectBuiltInButton(s.challengeResendButton(), "#7F7F7F");
         expectPlainCancel(s);
       }},
      {"RESEND",
       [](UiCustomization& ui) { ui.setButtonCustomization(button("#0F0", "#00F", 12, 2), ButtonType::resend); },
       [](PLTextChallengeController& s, platform::NavigationBar&) {
         // Three-digit colours double each digit: "#0F0" is 00FF00, pure green, and "#00F" is
         // 0000FF, pure blue.
         EXPECT_EQ(s.challengeResendButton()->backgroundColor(), Color::green());
         EXPECT_EQ(s.challengeResendButton()->currentTitleColor(), Color::blue());
         expectBuiltInButton(s.challengeSubmitButton(), "#4684C1");
       }},
      {"NEXT and CONTINUE are not used by the text screen",
       [](UiCustomization& ui) {
         // Both types get colours that differ from the built-in ones, so either button picking up
         // the wrong type would fail the check.
         ui.setButtonCustomization(button("#0F0", "#00F", 12, 2), ButtonType::next);
         ui.setButtonCustomization(button("#0F0", "#00F", 12, 2), ButtonType::continue_);
       },
       [](PLTextChallengeController& s, platform::NavigationBar&) {
         expectBuiltInButton(s.challengeSubmitButton(), "#4684C1");
         expectBuiltInButton(s.challengeResendButton(), "#7F7F7F");
       }},
      {"heading label, existing and missing font",
       [](UiCustomization& ui) {
         auto l = std::make_shared<LabelCustomization>();
         l->headingTextColor = "#FF0000";
         l->headingTextFontName = "Helvetica-Bold";
         l->headingTextFontSize = 21;
         l->textColor = "#00FF00";  // not used
         ui.labelCustomization = l;
       },
       [&](PLTextChallengeController& s, platform::NavigationBar&) {
         EXPECT_EQ(s.header()->textColor(), Color::red());
         EXPECT_EQ(s.header()->font(), Font::named("Helvetica-Bold", 21));
         // The info text stays grey although textColor was set to green, which shows that only the
         // heading's own settings take effect.
         EXPECT_EQ(s.textInfo1()->textColor(), grey);
       }},
      {"heading label with a missing font",
       [](UiCustomization& ui) {
         auto l = std::make_shared<LabelCustomization>();
         l->headingTextColor = "00F";
         // Only the font is missing. The colour must still be applied, while the size of 21 is
         // dropped together with the font.
         l->headingTextFontName = "NoSuchFont";
         l->headingTextFontSize = 21;
         ui.labelCustomization = l;
       },
       [](PLTextChallengeController& s, platform::NavigationBar&) {
         EXPECT_EQ(s.header()->textColor(), Color::blue());
         EXPECT_EQ(s.header()->font(), Font::defaultLabelFont());
       }},
      {"text box",
       [](UiCustomization& ui) {
         auto t = std::make_shared<TextBoxCustomization>();
         t->textColor = "#FF0000";
         t->textFontName = "Helvetica";
         t->textFontSize = 18;
         t->borderWidth = 2;
         t->borderColor = "#0000FF";
         t->cornerRadius = 5;
         ui.textBoxCustomization = t;
       },
       [](PLTextChallengeController& s, platform::NavigationBar&) {
         auto f = s.challengeEditText();
         EXPECT_EQ(f->textColor(), Color::red());
         // Unlike the buttons, the text box uses the font name as well as the size.
         EXPECT_EQ(f->font(), Font::named("Helvetica", 18));
         EXPECT_EQ(f->layer().borderWidth, 2);
         EXPECT_EQ(f->layer().borderColor, Color::blue());
         EXPECT_EQ(f->layer().cornerRadius, 5);
       }},
      {"text box with a missing font and no border width",
       [](UiCustomization& ui) {
         auto t = std::make_shared<TextBoxCustomization>();
         t->textFontName = "NoSuchFont";
         t->textFontSize = 18;
         // A border colour is set along with a zero width, so the check below shows that a colour
         // alone does not bring up a border.
         t->borderWidth = 0;
         t->borderColor = "#0000FF";
         ui.textBoxCustomization = t;
       },
       [](PLTextChallengeController& s, platform::NavigationBar&) {
         EXPECT_EQ(s.challengeEditText()->font(), Font::defaultTextFieldFont());
         EXPECT_EQ(s.challengeEditText()->layer().borderWidth, 0);
       }},
  };
  for (const auto& c : cases) {
    // Names the row in every failure reported from here to the end of the iteration.
    SCOPED_TRACE(c.name);
    // The test framework has already run SetUp once and will run TearDown once more at the end, so
    // this order keeps the two paired. Each row gets a new root controller, receiver and ACS, and
    // cannot pick up the screen of the row before.
    TearDown();
    SetUp();
    auto ui = std::make_shared<UiCustomization>();
    c.build(*ui);
    start("01", ui);
    auto screen = waitForScreen<PLTextChallengeController>();
    // Out here an ASSERT ends the whole test, so the remaining rows do not run.
    ASSERT_TRUE(screen);
    auto nav = container();
    ASSERT_TRUE(nav);
    c.check(*screen, *nav->navigationBar());
  }
}

TEST_F(CustomizationRules, ContinueButtonOfTheOutOfBandScreen) {
  auto ui = std::make_shared<UiCustomization>();
  // Continue is red and submit is blue, so the red background checked below shows which of the two
  // types this screen reads.
  ui->setButtonCustomization(button("#FF0000", "#00FF00", 16, 3), ButtonType::continue_);
  ui->setButtonCustomization(button("#0000FF", "#00FF00", 16, 3), ButtonType::submit);
  start("04", ui);
  auto screen = waitForScreen<PLOutOfBandController>();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->continueButton()->backgroundColor(), Color::red());
  EXPECT_EQ(screen->continueButton()->titleLabel()->font(), Font::system(16));
}

TEST_F(CustomizationRules, CustomCancelButtonCancels) {
  auto ui = std::make_shared<UiCustomization>();
  // Without a toolbar the cancel customization is not applied, and the tap below would test the
  // plain item.
  ui->toolbarCustomization = flowToolbar("Helvetica");
  ui->setButtonCustomization(button("#FF0000", "#00FF00", 13, 6), ButtonType::cancel);
  start("01", ui);
  auto screen = waitForScreen<PLTextChallengeController>();
  ASSERT_TRUE(screen);
  // The ACS's final answer to the cancellation is held back until the outcome has been looked at.
  std::promise<void> release;
  // A shared future because the script that captures it must be copyable, which a plain future is
  // not.
  std::shared_future<void> gate = release.get_future().share();
  // Owned jointly by the test and the script, and atomic so that the script may set it on another
  // thread while the test polls it.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  // Replaces the script installed by start(), so it has to come after the screen is up: the first
  // answer, which brings the screen, is made by the old one.
  acs_->setScript([gate, answered](testing::TestAcs& a, const nlohmann::json& creq) {
    // Capped at five seconds, so the script goes on even if the gate is not opened.
    gate.wait_for(std::chrono::seconds(5));
    auto response = a.jose(a.cresFor(creq, "01", true));
    *answered = true;
    return response;
  });
  ASSERT_TRUE(platform::UIDriver::tap(screen->navigationItem().rightBarButtonItem));
  runToOutcome();
  // Copied before the gate opens, so the outcome checked below was not produced by the ACS's
  // reply.
  auto outcomes = receiver_->outcomes();
  // Comes before the ASSERT that follows, so a failure there does not leave the script waiting.
  release.set_value();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].kind, "cancelled");
  EXPECT_TRUE(outcomes[0].onMainThread);
  // The test ACS must be done with its answer before the fixture lets it go.
  platform::MainQueue::shared().runUntil([&] { return answered->load(); }, std::chrono::seconds(5));
  // The first request opened the challenge and the second, at index 1, carries the cancellation. A
  // count of two also rules out a repeated one.
  ASSERT_EQ(acs_->creqs().size(), 2u);
  EXPECT_EQ(acs_->creqs()[1]["challengeCancel"], "01");
}

}  // namespace
}  // namespace pelora
