// What a person finds when one of the kit's windows closes on the real display: the window below has the keyboard
// again, on the control that opened the closed one (once the host turned it on again), and the window example's host,
// whose checkout calls no completion when the person just leaves it, turns its buttons back on. Keys go through the X
// server (XTest); a window is closed as a window manager closes it.
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PeloraLinquoSDK/challenge-ui/ChallengeScreenHost.h"
#include "PeloraLinquoSDK/challenge-ui/PLTextChallengeController.h"
#include "PeloraLinquoSDK/challenge-ui/ProgressDialog.h"
#include "PeloraLinquoSDK/payment-ui/BaseTableViewCell.h"
#include "examples/window/CardsScreen.h"
#include "platform/gtk/GtkDisplay.h"
#include "platform/ui/AlertController.h"
#include "sandbox/TestCards.h"
#include "tests/gtk/KitOnScreen.h"
#include "tests/gtk/PersonAtKeyboard.h"  // last: X11 macros

namespace pelora {
namespace {

using platform::GtkDisplay;
using testsupport::PersonAtKeyboard;
using testsupport::runUntil;
using namespace std::chrono_literals;

// The window example's own screen is the application's window.
class WindowsClosing : public testsupport::KitAsTheApplication {
 protected:
  void SetUp() override {
    KitAsTheApplication::SetUp();
    if (IsSkipped()) return;
    if (!person_.ready()) GTEST_SKIP() << "no X connection for XTest";
    window_.reset();
    host_ = std::make_shared<example::CardsScreen>();
    window_ = platform::showInGtkWindow(host_, "Pelora example");
    hostWindow_ = GtkDisplay::shared().windowFor(*host_);
    ASSERT_TRUE(hostWindow_);
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(hostWindow_)); }));
  }

  // The host's buttons, as drawn.
  std::vector<GtkWidget*> hostButtons() const {
    std::vector<GtkWidget*> buttons;
    testsupport::findWidget(GTK_WIDGET(hostWindow_), [&](GtkWidget* w) {
      if (GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w))) buttons.push_back(w);
      return false;
    });
    return buttons;
  }

  // How many of the host's buttons take a click.
  int sensitiveHostButtons() const {
    int on = 0;
    for (GtkWidget* b : hostButtons()) on += gtk_widget_is_sensitive(b) ? 1 : 0;
    return on;
  }

  // Whether the window's focus is on `widget` (and the window has the keyboard, when `active`); else what has it, for
  // the message.
  static testing::AssertionResult keyboardOn(GtkWindow* window, GtkWidget* widget, bool active = true) {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
    if ((!active || gtk_window_is_active(window)) && focus == widget) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "window " << (gtk_window_is_active(window) ? "active" : "not active")
                                       << ", focus on " << PersonAtKeyboard::describe(focus) << ", wanted on "
                                       << PersonAtKeyboard::describe(widget);
  }

  // The example's button that pays with the sandbox's card taking `path`.
  GtkWidget* cardButton(sandbox::CardPath path) const {
    for (const auto& card : sandbox::testCards()) {
      if (card.path == path)
        return testsupport::findButtonLabelled(
            GTK_WIDGET(hostWindow_), card.description + "  (" + card.number.substr(card.number.size() - 4) + ")");
    }
    return nullptr;
  }

  // The example's line that shows the result of what `button` started ("<its title>: <result>"); empty until then.
  std::string resultOf(GtkWidget* button) const {
    const std::string start = std::string(gtk_button_get_label(GTK_BUTTON(button))) + ": ";
    GtkWidget* line = testsupport::findWidget(GTK_WIDGET(hostWindow_), [&](GtkWidget* w) {
      return GTK_IS_LABEL(w) && std::string(gtk_label_get_text(GTK_LABEL(w))).rfind(start, 0) == 0;
    });
    return line ? gtk_label_get_text(GTK_LABEL(line)) : "";
  }

  PersonAtKeyboard person_;
  GtkWindow* hostWindow_ = nullptr;
};

// The person opens the checkout from the example's button with the keyboard and leaves it without paying, by Escape
// or by closing its window. No completion comes, yet the example's buttons are on again (its screen saw itself
// appear), and the focus is back on the button that opened the checkout. After Escape the host's window has the
// keyboard back from the kit; a window the window manager closes, it gives back itself (here, with none running, to
// no window).
TEST_F(WindowsClosing, TheExampleIsUsableAgainAfterThePersonLeavesItsCheckout) {
  struct Way {
    const char* name;
    std::function<void(PersonAtKeyboard&, GtkWindow*)> leave;
    bool hostWindowActive;
  };
  const Way ways[] = {
      {"Escape", [](PersonAtKeyboard& person, GtkWindow*) { person.press(XK_Escape); }, true},
      {"closing the window", [](PersonAtKeyboard& person, GtkWindow* window) { person.closeWindow(window); }, false},
  };
  GtkWidget* opener =
      testsupport::findButtonLabelled(GTK_WIDGET(hostWindow_), example::CardsScreen::checkoutButtonTitle);
  ASSERT_TRUE(opener);
  const int buttons = static_cast<int>(hostButtons().size());
  ASSERT_GT(buttons, 1);
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    ASSERT_TRUE(person_.focus(hostWindow_));
    gtk_root_set_focus(GTK_ROOT(hostWindow_), nullptr);
    ASSERT_TRUE(person_.tabTo(hostWindow_, [&](GtkWidget* w) { return w == opener; }, 10));
    person_.press(XK_space);

    std::shared_ptr<CheckoutViewController> screen;
    GtkWindow* checkoutWindow = nullptr;
    ASSERT_TRUE(runUntil([&] {
      screen = std::dynamic_pointer_cast<CheckoutViewController>(host_->presentedViewController());
      checkoutWindow = screen ? GtkDisplay::shared().windowFor(*screen) : nullptr;
      return checkoutWindow && gtk_widget_get_mapped(GTK_WIDGET(checkoutWindow)) &&
             !screen->impl().viewModel()->isLoading();
    })) << "the checkout did not open";
    EXPECT_EQ(sensitiveHostButtons(), 0) << "the host's buttons are off while its checkout is open";

    ASSERT_TRUE(person_.focus(checkoutWindow));
    way.leave(person_, checkoutWindow);
    ASSERT_TRUE(
        runUntil([&] { return !host_->presentedViewController() && GtkDisplay::shared().windows().size() == 1; }));
    EXPECT_TRUE(runUntil([&] { return sensitiveHostButtons() == buttons; }))
        << sensitiveHostButtons() << " of " << buttons << " buttons on";
    runUntil([&] { return bool(keyboardOn(hostWindow_, opener, way.hostWindowActive)); }, 5s);
    EXPECT_TRUE(keyboardOn(hostWindow_, opener, way.hostWindowActive));
  }
  EXPECT_TRUE(sandbox_->requestsTo("clientPayment.do").empty()) << "nothing was paid";
}

// Inside the kit too: the delete confirmation, opened from a saved card's delete button with the keyboard and
// dismissed by Escape, gives the keyboard back to that button in the checkout's window.
TEST_F(WindowsClosing, TheDeleteConfirmationGivesTheKeyboardBackToItsButton) {
  std::shared_ptr<CheckoutViewController> screen;
  auto saved = openCheckoutOnRow<BaseTableViewCell>("gtk-closing-delete", "4****0036", &screen);
  ASSERT_TRUE(saved);
  GtkWidget* remove = widget(saved->deleteButton());
  ASSERT_TRUE(remove && gtk_widget_get_mapped(remove));
  GtkWindow* checkoutWindow = GtkDisplay::shared().windowFor(*screen);
  ASSERT_TRUE(person_.focus(checkoutWindow));
  ASSERT_TRUE(gtk_widget_grab_focus(remove));
  person_.press(XK_space);
  GtkWindow* dialog = presentedAlertWindow(screen);
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(person_.focus(dialog));
  person_.press(XK_Escape);
  ASSERT_TRUE(
      runUntil([&] { return !screen->presentedViewController() && GtkDisplay::shared().windows().size() == 2; }));
  runUntil([&] { return bool(keyboardOn(checkoutWindow, remove)); }, 5s);
  EXPECT_TRUE(keyboardOn(checkoutWindow, remove));
  EXPECT_EQ(rowCheckoutResults_, 0);
}

// A payment started from the example's button by keyboard, its text challenge answered by keyboard. The example turns
// its buttons off while the payment runs, so the challenge's window closes over a button that can't take the keyboard
// yet; the example turns them back on in the payment's completion, and then the keyboard is on that button again, in
// the example's window.
TEST_F(WindowsClosing, AChallengePaidByKeyboardGivesTheKeyboardBackToItsButtonOnceTheResultIsIn) {
  ChallengeScreenHost::setFactory(nullptr);
  ProgressDialog::setFactory(nullptr);
  GtkWidget* opener = cardButton(sandbox::CardPath::challengeText);
  ASSERT_TRUE(opener);
  const int buttons = static_cast<int>(hostButtons().size());
  ASSERT_TRUE(person_.focus(hostWindow_));
  ASSERT_TRUE(gtk_widget_grab_focus(opener));
  person_.press(XK_space);

  auto screen = waitForScreen<PLTextChallengeController>();
  ASSERT_TRUE(screen);
  EXPECT_EQ(sensitiveHostButtons(), 0) << "the example's buttons are off while its payment runs";
  ASSERT_TRUE(person_.focus(GtkDisplay::shared().windowFor(*screen)));
  person_.type(sandbox::kChallengeOtp);
  ASSERT_TRUE(runUntil([&] { return screen->challengeEditText()->text() == sandbox::kChallengeOtp; }));
  person_.press(XK_Return);

  std::string result;
  ASSERT_TRUE(runUntil([&] {
    result = resultOf(opener);
    return !result.empty() && sensitiveHostButtons() == buttons && GtkDisplay::shared().windows().size() == 1;
  })) << "no result, or the example's buttons stayed off ("
      << sensitiveHostButtons() << " of " << buttons << " on)";
  EXPECT_NE(result.find("APPROVED"), std::string::npos) << result;
  runUntil([&] { return bool(keyboardOn(hostWindow_, opener)); }, 5s);
  EXPECT_TRUE(keyboardOn(hostWindow_, opener));
}

}  // namespace
}  // namespace pelora
