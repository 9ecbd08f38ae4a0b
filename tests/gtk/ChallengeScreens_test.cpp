// Challenged payments against the sandbox, answered the way a person answers them on screen: through the GTK widgets
// that draw the kit's own challenge screens (entries, buttons, the header bar's Cancel), never through the headless
// driver. Each case checks the one host callback on the main thread and the CReqs the sandbox decrypted.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include "PeloraLinquoSDK/challenge-ui/ChallengeScreenHost.h"
#include "PeloraLinquoSDK/challenge-ui/CheckBoxWithText.h"
#include "PeloraLinquoSDK/challenge-ui/PLMultiSelectorController.h"
#include "PeloraLinquoSDK/challenge-ui/PLOutOfBandController.h"
#include "PeloraLinquoSDK/challenge-ui/PLSingleSelectorController.h"
#include "PeloraLinquoSDK/challenge-ui/PLTextChallengeController.h"
#include "PeloraLinquoSDK/challenge-ui/ProgressDialog.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/threeds/ThreeDSAPI.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/gtk/GtkDisplay.h"
#include "platform/gtk/GtkSnapshot.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewFinder.h"
#include "platform/testing/PlatformTesting.h"
#include "platform/ui/Window.h"
#include "sandbox/Sandbox.h"
#include "sandbox/TestCards.h"
#include "tests/gtk/KitOnScreen.h"
#include "tests/gtk/PersonAtKeyboard.h"  // last: X11 macros

namespace pelora {
namespace {

using nlohmann::json;
using platform::GtkDisplay;
using Result = PLOutput::PLOutputResult;
using testsupport::findButtonLabelled;
using testsupport::runUntil;
using namespace std::chrono_literals;

struct HostCallback {
  int calls = 0;
  bool onMainThread = true;
  std::shared_ptr<PLOutput> output;
  std::function<void(std::shared_ptr<PLCreatePaymentOutput>)> make() {
    return [this](std::shared_ptr<PLCreatePaymentOutput> o) {
      if (!platform::isMainThread()) onMainThread = false;
      output = o;
      ++calls;
    };
  }
};

class ChallengeOnScreen : public testsupport::KitOnScreen {
 public:
  void SetUp() override {
    platform::resetApplicationForTesting();
    KitOnScreen::SetUp();  // the host's window becomes the application's window the kit presents from
    if (IsSkipped()) return;
    ChallengeScreenHost::setFactory(nullptr);
    ProgressDialog::setFactory(nullptr);
    sandbox_->setAcsMisbehaviour({});
    sandbox_->clearRecords();
    ThreeDSAPI::setRequestTimeoutForTesting(10s);
  }

  void TearDown() override {
    if (sandbox_) sandbox_->setAcsMisbehaviour({});
    if (host_) runUntil([&] { return !host_->presentedViewController(); }, 5000ms);
    KitOnScreen::TearDown();
    platform::resetApplicationForTesting();
  }

  void pay(const std::string& card, HostCallback& host) {
    PeloraLinquo::createPayment(PLViewControllerOwner(host_), cardInput(card, "session-gtk-screens"), json::object(), false, host.make());
  }

  static std::string labelText(const std::shared_ptr<platform::View>& view) {
    GtkWidget* w = widget(view);
    return w && GTK_IS_LABEL(w) ? gtk_label_get_text(GTK_LABEL(w)) : "(no label)";
  }
  // A person choosing an option by its text: the text is the check button's own label (so a click on it is a click
  // on the option; GTK's activation is that click), and the kit's separate label of the text is not drawn again.
  static void choose(const CheckBoxWithText& option) {
    GtkWidget* check = widget(option.checkbox());
    ASSERT_TRUE(check && GTK_IS_CHECK_BUTTON(check));
    ASSERT_TRUE(option.text());
    GtkWidget* text = testsupport::findWidget(check, [&](GtkWidget* w) {
      return GTK_IS_LABEL(w) && gtk_widget_get_mapped(w) && *option.text() == gtk_label_get_text(GTK_LABEL(w));
    });
    ASSERT_TRUE(text) << "the option's text is not the control's label";
    GtkWidget* separate = widget(option.label());
    EXPECT_FALSE(separate && gtk_widget_get_mapped(separate)) << "the text is drawn twice";
    ASSERT_TRUE(gtk_widget_is_sensitive(check));
    g_signal_emit_by_name(check, "activate");
    GtkDisplay::shared().sync();
  }
  // The options' boxes as drawn, checked as the kit has them.
  static void expectShownChecked(const std::vector<std::shared_ptr<CheckBoxWithText>>& options,
                                 const std::vector<bool>& expected) {
    ASSERT_EQ(options.size(), expected.size());
    GtkDisplay::shared().sync();
    for (size_t i = 0; i < options.size(); ++i) {
      EXPECT_EQ(options[i]->checkbox()->isChecked(), expected[i]) << "option " << i;
      GtkWidget* check = widget(options[i]->checkbox());
      ASSERT_TRUE(check && GTK_IS_CHECK_BUTTON(check));
      EXPECT_EQ(static_cast<bool>(gtk_check_button_get_active(GTK_CHECK_BUTTON(check))), expected[i]) << "option " << i;
    }
  }
  // A click as GTK delivers one to a button: its "clicked" signal, at once (gtk_widget_activate would emit it only
  // after a 250 ms press animation, and ignore a second activation meanwhile).
  static void click(GtkWidget* button) {
    ASSERT_TRUE(button && GTK_IS_BUTTON(button));
    ASSERT_TRUE(gtk_widget_get_mapped(button)) << "the button is not on screen";
    ASSERT_TRUE(gtk_widget_is_sensitive(button)) << "the button is disabled";
    g_signal_emit_by_name(button, "clicked");
  }

  // A payment with the sandbox's text-challenge card, on its challenge screen (null when none came).
  std::shared_ptr<PLTextChallengeController> payIntoTextChallenge(HostCallback& host) {
    pay(sandbox::cardFor(sandbox::CardPath::challengeText), host);
    return waitForScreen<PLTextChallengeController>();
  }

  void waitForResult(HostCallback& host) {
    EXPECT_TRUE(runUntil([&] { return host.calls > 0; }));
    runUntil([] { return false; }, 200ms);  // a second callback would come now
    EXPECT_EQ(host.calls, 1);
    EXPECT_TRUE(host.onMainThread);
  }

  // The CReqs after the first one (which carries no answer), as the sandbox decrypted them: just the answer fields.
  std::vector<json> answers(std::size_t expected) {
    sandbox_->waitForRequests("/acs/challenge", expected + 1, 5000ms);
    std::vector<json> out;
    bool first = true;
    for (auto& e : sandbox_->acsEvents()) {
      if (e.kind != "CReq") continue;
      if (first) {
        first = false;
        continue;
      }
      json answer;
      for (const char* key : {"challengeDataEntry", "oobContinue", "challengeCancel", "resendChallenge"}) {
        if (e.message.contains(key)) answer[key] = e.message[key];
      }
      out.push_back(answer);
    }
    return out;
  }

  // Every challenge window is closed again.
  void expectClosed() {
    EXPECT_TRUE(runUntil([&] { return !host_->presentedViewController(); }, 5000ms));
    GtkDisplay::shared().sync();
    EXPECT_EQ(GtkDisplay::shared().windows().size(), 1u);
  }

};

TEST_F(ChallengeOnScreen, EachKindAnsweredThroughItsWidgets) {
  struct Case {
    sandbox::CardPath path;
    std::function<void(ChallengeOnScreen&)> person;
    json answer;
  } cases[] = {
      {sandbox::CardPath::challengeText,
       [](ChallengeOnScreen& t) {
         auto screen = t.waitForScreen<PLTextChallengeController>();
         ASSERT_TRUE(screen);
         EXPECT_EQ(labelText(screen->header()), "Sandbox Bank verification");
         GtkWidget* entry = widget(screen->challengeEditText());
         ASSERT_TRUE(entry && GTK_IS_ENTRY(entry));
         gtk_widget_grab_focus(entry);
         gtk_editable_set_text(GTK_EDITABLE(entry), "1234");
         EXPECT_EQ(screen->challengeEditText()->text(), "1234");  // through the field, not around it
         click(widget(screen->challengeSubmitButton()));
       },
       {{"challengeDataEntry", "1234"}}},
      {sandbox::CardPath::challengeSingleSelect,
       [](ChallengeOnScreen& t) {
         auto screen = t.waitForScreen<PLSingleSelectorController>();
         ASSERT_TRUE(screen);
         ASSERT_EQ(screen->checkboxes().size(), 2u);
         choose(*screen->checkboxes()[1]);
         choose(*screen->checkboxes()[0]);  // a radio: the first one wins
         EXPECT_FALSE(screen->checkboxes()[1]->checkbox()->isChecked());
         expectShownChecked(screen->checkboxes(), {true, false});
         click(widget(screen->challengeSubmitButton()));
       },
       {{"challengeDataEntry", "phone"}}},
      {sandbox::CardPath::challengeMultiSelect,
       [](ChallengeOnScreen& t) {
         auto screen = t.waitForScreen<PLMultiSelectorController>();
         ASSERT_TRUE(screen);
         ASSERT_EQ(screen->checkboxes().size(), 3u);
         for (int i : {2, 1, 0, 1}) choose(*screen->checkboxes()[i]);  // the second toggled off
         expectShownChecked(screen->checkboxes(), {true, false, true});
         click(findButtonLabelled(widget(screen->view()), "Submit"));
       },
       {{"challengeDataEntry", "chk1,chk3"}}},
      {sandbox::CardPath::challengeOutOfBand,
       [](ChallengeOnScreen& t) {
         auto screen = t.waitForScreen<PLOutOfBandController>();
         ASSERT_TRUE(screen);
         EXPECT_EQ(labelText(screen->textInfo1()), "Approve the payment in your Sandbox Bank app, then tap Continue.");
         click(widget(screen->continueButton()));
       },
       {{"oobContinue", true}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(sandbox::cardFor(c.path));
    TearDown();
    SetUp();
    HostCallback host;
    pay(sandbox::cardFor(c.path), host);
    c.person(*this);
    waitForResult(host);
    ASSERT_TRUE(host.output);
    EXPECT_EQ(host.output->result(), Result::approved) << host.output->errorDescription().value_or("");
    EXPECT_EQ(answers(1), std::vector<json>{c.answer});
    expectClosed();
  }
}

TEST_F(ChallengeOnScreen, CancelInTheHeaderBarEndsWith10003) {
  HostCallback host;
  pay(sandbox::cardFor(sandbox::CardPath::challengeSingleSelect), host);
  auto screen = waitForScreen<PLSingleSelectorController>();
  ASSERT_TRUE(screen);
  GtkWindow* window = GtkDisplay::shared().windowFor(*screen);
  ASSERT_TRUE(window);
  EXPECT_TRUE(gtk_window_get_modal(window));
  click(findButtonLabelled(gtk_window_get_titlebar(window), "Cancel"));
  waitForResult(host);
  ASSERT_TRUE(host.output);
  EXPECT_EQ(host.output->result(), Result::cancelled);
  EXPECT_EQ(host.output->errorCode(), 10003);
  EXPECT_EQ(answers(1), (std::vector<json>{{{"challengeCancel", "01"}}}));
  expectClosed();
}

// The keyboard, as a person uses it: the text challenge opens on its field; Escape is Cancel (one cancelled
// result, however often pressed); typing the code and pressing Enter answers it.
TEST_F(ChallengeOnScreen, EscapeCancelsAndEnterSubmits) {
  testsupport::PersonAtKeyboard person;
  if (!person.ready()) GTEST_SKIP() << "no X connection for XTest";
  {
    SCOPED_TRACE("Escape");
    HostCallback host;
    auto screen = payIntoTextChallenge(host);
    ASSERT_TRUE(screen);
    GtkWindow* window = GtkDisplay::shared().windowFor(*screen);
    ASSERT_TRUE(person.focus(window));
    GtkWidget* focused = gtk_root_get_focus(GTK_ROOT(window));
    GtkWidget* entry = widget(screen->challengeEditText());
    EXPECT_TRUE(focused && (focused == entry || gtk_widget_is_ancestor(focused, entry)))
        << "focus on " << (focused ? G_OBJECT_TYPE_NAME(focused) : "nothing");
    person.press(XK_Escape);
    person.press(XK_Escape);
    waitForResult(host);
    ASSERT_TRUE(host.output);
    EXPECT_EQ(host.output->result(), Result::cancelled);
    EXPECT_EQ(host.output->errorCode(), 10003);
    EXPECT_EQ(answers(1), (std::vector<json>{{{"challengeCancel", "01"}}}));
    expectClosed();
  }
  TearDown();
  SetUp();
  {
    SCOPED_TRACE("Enter");
    HostCallback host;
    auto screen = payIntoTextChallenge(host);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(person.focus(GtkDisplay::shared().windowFor(*screen)));
    person.type("1234");
    ASSERT_TRUE(runUntil([&] { return screen->challengeEditText()->text() == "1234"; }));
    person.press(XK_Return);
    waitForResult(host);
    ASSERT_TRUE(host.output);
    EXPECT_EQ(host.output->result(), Result::approved);
    EXPECT_EQ(answers(1), (std::vector<json>{{{"challengeDataEntry", "1234"}}}));
    expectClosed();
  }
}

// The information sections are in the Tab order, named by their title; Space opens one and Enter closes it again,
// as a tap does, and assistive tools hear whether it is open.
TEST_F(ChallengeOnScreen, InformationSectionsOpenFromTheKeyboard) {
  testsupport::PersonAtKeyboard person;
  if (!person.ready()) GTEST_SKIP() << "no X connection for XTest";
  HostCallback host;
  auto screen = payIntoTextChallenge(host);
  ASSERT_TRUE(screen);
  GtkWindow* window = GtkDisplay::shared().windowFor(*screen);
  ASSERT_TRUE(person.focus(window));
  auto why = screen->whyInfoStackView();
  ASSERT_TRUE(why);
  GtkWidget* section = widget(why);
  ASSERT_TRUE(section);
  EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(section)), GTK_ACCESSIBLE_ROLE_BUTTON);
  ASSERT_TRUE(person.tabTo(window, [&](GtkWidget* w) { return w == section; }, 12))
      << "Tab never reached the section";
  ASSERT_TRUE(why->whyInfoHiddenText()->isHidden());
  person.press(XK_space);
  ASSERT_TRUE(runUntil([&] { return !why->whyInfoHiddenText()->isHidden(); }));
  EXPECT_EQ(why->accessibility().expanded, std::optional<bool>(true));
  person.press(XK_Return);
  ASSERT_TRUE(runUntil([&] { return why->whyInfoHiddenText()->isHidden(); }));
  EXPECT_EQ(why->accessibility().expanded, std::optional<bool>(false));
  EXPECT_EQ(host.calls, 0) << "Enter on the section must not answer the challenge";
  person.press(XK_Escape);
  waitForResult(host);
  expectClosed();
}

// The information section opens on a click and its chevron turns over with it (and back).
TEST_F(ChallengeOnScreen, ChevronTurnsWithItsSection) {
  HostCallback host;
  auto screen = payIntoTextChallenge(host);
  ASSERT_TRUE(screen);
  auto section = screen->whyInfoStackView();
  ASSERT_TRUE(section);
  auto pictures = platform::ViewFinder::findAll<platform::ImageView>(section);
  ASSERT_FALSE(pictures.empty());
  auto chevronView = pictures.front();
  GtkWidget* chevron = widget(chevronView);
  ASSERT_TRUE(chevron && GTK_IS_PICTURE(chevron));
  ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(chevron); }));
  // Where the ink of the chevron's middle columns (its point) sits, top (0) to bottom (1).
  auto inkHeight = [&] {
    GdkPaintable* paintable = gtk_picture_get_paintable(GTK_PICTURE(chevron));
    EXPECT_TRUE(paintable);
    int w = gdk_paintable_get_intrinsic_width(paintable), h = gdk_paintable_get_intrinsic_height(paintable);
    EXPECT_EQ(w, static_cast<int>(chevronView->image()->size().width)) << "drawn at its own size";
    auto drawn = testsupport::renderPaintable(paintable, chevron, w, h);
    double ink = 0, weighted = 0;
    for (int y = 0; y < drawn.height; ++y)
      for (int x = drawn.width / 3; x < drawn.width - drawn.width / 3; ++x) {
        ink += drawn.at(x, y)[3];
        weighted += drawn.at(x, y)[3] * (y + 0.5) / drawn.height;
      }
    return ink > 0 ? weighted / ink : -1.0;
  };
  // A click on the section, which is drawn as a button.
  auto clickSection = [&] {
    click(widget(section));
    GtkDisplay::shared().sync();
  };
  double closed = inkHeight();
  ASSERT_GE(closed, 0);
  clickSection();
  EXPECT_FALSE(section->whyInfoHiddenText()->isHidden());
  double open = inkHeight();
  EXPECT_NEAR(open, 1 - closed, 0.05) << "the chevron turned over";
  EXPECT_GT(std::abs(open - closed), 0.3);
  clickSection();
  EXPECT_TRUE(section->whyInfoHiddenText()->isHidden());
  EXPECT_NEAR(inkHeight(), closed, 0.02);
  click(findButtonLabelled(gtk_window_get_titlebar(GtkDisplay::shared().windowFor(*screen)), "Cancel"));
  waitForResult(host);
}

// While the ACS answers a submitted code, the progress overlay covers the challenge window: dimmed, with a spinning
// spinner, painted; it goes away with the answer.
TEST_F(ChallengeOnScreen, ProgressOverlayCoversTheChallengeWhileTheAnswerIsSent) {
  sandbox::AcsMisbehaviour slow;
  slow.fault = sandbox::AcsFault::stall;
  slow.atMessage = 1;  // the CReq with the code
  slow.stallFor = 1000ms;
  sandbox_->setAcsMisbehaviour(slow);
  HostCallback host;
  auto screen = payIntoTextChallenge(host);
  ASSERT_TRUE(screen);
  GtkWindow* challengeWindow = GtkDisplay::shared().windowFor(*screen);
  ASSERT_TRUE(challengeWindow);
  gtk_editable_set_text(GTK_EDITABLE(widget(screen->challengeEditText())), "1234");
  click(widget(screen->challengeSubmitButton()));

  auto appWindow = platform::Application::shared().windows().front();
  GtkWidget* overlay = nullptr;
  ASSERT_TRUE(runUntil([&] {
    auto shown = platform::ViewFinder::findAll<ProgressDialog::ProgressView>(appWindow);
    overlay = shown.empty() ? nullptr : widget(shown.back());
    return overlay && gtk_widget_get_mapped(overlay);
  })) << "no overlay was drawn";
  EXPECT_EQ(gtk_widget_get_root(overlay), GTK_ROOT(challengeWindow));
  ASSERT_TRUE(platform::waitForPaintedFrame(challengeWindow, 5000ms));
  EXPECT_EQ(host.calls, 0) << "the overlay must show while the answer is on its way";
  // It covers the whole content of the window, and its spinner turns.
  GtkWidget* content = gtk_window_get_child(challengeWindow);
  EXPECT_EQ(gtk_widget_get_width(overlay), gtk_widget_get_width(content));
  EXPECT_EQ(gtk_widget_get_height(overlay), gtk_widget_get_height(content));
  GtkWidget* spinner = testsupport::findWidget(overlay, [](GtkWidget* w) { return GTK_IS_SPINNER(w); });
  ASSERT_TRUE(spinner);
  EXPECT_TRUE(gtk_spinner_get_spinning(GTK_SPINNER(spinner)));
  EXPECT_TRUE(gtk_widget_get_mapped(spinner));

  waitForResult(host);
  ASSERT_TRUE(host.output);
  EXPECT_EQ(host.output->result(), Result::approved);
  expectClosed();
  EXPECT_TRUE(platform::ViewFinder::findAll<ProgressDialog::ProgressView>(appWindow).empty());
}

}  // namespace
}  // namespace pelora
