// What a person finds when one of the kit's windows closes on the real display: the window below has the keyboard
// again, on the control that opened the closed one (once the host turned it on again), the rest of the keys that
// closed the window acts on nothing there, and the window example's host, whose checkout calls no completion when the
// person just leaves it, turns its buttons back on. Keys go through the X server (XTest); a window is closed as a
// window manager closes it.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PeloraLinquoSDK/challenge-ui/ChallengeScreenHost.h"
#include "PeloraLinquoSDK/challenge-ui/PLTextChallengeController.h"
#include "PeloraLinquoSDK/challenge-ui/ProgressDialog.h"
#include "PeloraLinquoSDK/payment-ui/BaseTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/HeaderView.h"
#include "examples/window/CardsScreen.h"
#include "platform/gtk/GtkDisplay.h"
#include "platform/ui/AlertController.h"
#include "sandbox/TestCards.h"
#include "tests/gtk/KitAtTheKeyboard.h"  // last: X11 macros

namespace pelora {
namespace {

using platform::GtkDisplay;
using testsupport::PersonAtKeyboard;
using testsupport::runUntil;
using namespace std::chrono_literals;

// The window example's own screen is the application's window.
class WindowsClosing : public testsupport::KitAtTheKeyboard {
 protected:
  void SetUp() override {
    KitAtTheKeyboard::SetUp();
    if (IsSkipped()) return;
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
        return testsupport::findButtonLabelled(GTK_WIDGET(hostWindow_), example::CardsScreen::cardButtonTitle(card));
    }
    return nullptr;
  }

  // The checkout the example's host presented, once it is on screen with its rows; null when none came.
  std::shared_ptr<CheckoutViewController> shownCheckout() {
    std::shared_ptr<CheckoutViewController> screen;
    bool shown = runUntil([&] {
      screen = std::dynamic_pointer_cast<CheckoutViewController>(host_->presentedViewController());
      GtkWindow* window = screen ? GtkDisplay::shared().windowFor(*screen) : nullptr;
      return window && gtk_widget_get_mapped(GTK_WIDGET(window)) && !screen->impl().viewModel()->isLoading();
    });
    if (!shown) return nullptr;
    GtkDisplay::shared().sync();
    return screen;
  }

  static bool onScreen(GtkWindow* window) {
    auto all = GtkDisplay::shared().windows();
    return std::find(all.begin(), all.end(), window) != all.end();
  }

  GtkWindow* hostWindow_ = nullptr;
};

// The key events that reach a window: those the X server delivered to it (counted before the toolkit handles them),
// and those the window passed on to its content (on their way to the focused widget).
class KeysReaching {
 public:
  explicit KeysReaching(GtkWindow* window)
      : content_(gtk_window_get_child(window)),
        surface_(gtk_native_get_surface(GTK_NATIVE(window))),
        hook_(g_signal_add_emission_hook(g_signal_lookup("event", GDK_TYPE_SURFACE), 0, &KeysReaching::arrived, this,
                                         nullptr)),
        widgets_(gtk_event_controller_legacy_new()) {
    gtk_event_controller_set_propagation_phase(widgets_, GTK_PHASE_CAPTURE);
    g_signal_connect(widgets_, "event", G_CALLBACK(+[](GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
                       if (isKey(event)) ++static_cast<KeysReaching*>(data)->passedOn;
                       return FALSE;
                     }),
                     this);
    gtk_widget_add_controller(content_, widgets_);
  }
  ~KeysReaching() {
    g_signal_remove_emission_hook(g_signal_lookup("event", GDK_TYPE_SURFACE), hook_);
    gtk_widget_remove_controller(content_, widgets_);
  }
  KeysReaching(const KeysReaching&) = delete;
  KeysReaching& operator=(const KeysReaching&) = delete;

  int delivered = 0;  // key presses and releases the X server delivered to the window
  int passedOn = 0;   // of them, those the window's content got

 private:
  static bool isKey(GdkEvent* event) {
    auto type = gdk_event_get_event_type(event);
    return type == GDK_KEY_PRESS || type == GDK_KEY_RELEASE;
  }
  static gboolean arrived(GSignalInvocationHint*, guint count, const GValue* values, gpointer data) {
    auto* self = static_cast<KeysReaching*>(data);
    if (count >= 2 && g_value_peek_pointer(&values[0]) == self->surface_ &&
        isKey(static_cast<GdkEvent*>(g_value_peek_pointer(&values[1]))))
      ++self->delivered;
    return TRUE;
  }

  GtkWidget* content_;
  GdkSurface* surface_;
  gulong hook_;
  GtkEventController* widgets_;
};

// The person's double-press time (GTK's double-click time), set to `ms` while this lives or until restored.
class DoublePressTime {
 public:
  explicit DoublePressTime(int ms) {
    g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &saved_, nullptr);
    g_object_set(gtk_settings_get_default(), "gtk-double-click-time", ms, nullptr);
  }
  ~DoublePressTime() { restore(); }
  void restore() { g_object_set(gtk_settings_get_default(), "gtk-double-click-time", saved_, nullptr); }
  int saved() const { return saved_; }

 private:
  int saved_ = 400;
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

// Escape closes the checkout as it goes down; its release may reach the checkout's window just before that goes, and
// be lost with it. Either way, once the double-press time and a held key's repeat delay are over, Escape reaches the
// example's window below as ever.
TEST_F(WindowsClosing, TheKeyThatClosedAWindowActsAgainLater) {
  GtkWidget* opener =
      testsupport::findButtonLabelled(GTK_WIDGET(hostWindow_), example::CardsScreen::checkoutButtonTitle);
  ASSERT_TRUE(opener);
  ASSERT_TRUE(person_.focus(hostWindow_));
  ASSERT_TRUE(gtk_widget_grab_focus(opener));
  person_.press(XK_space);
  auto checkout = shownCheckout();
  ASSERT_TRUE(checkout) << "the checkout did not open";
  ASSERT_TRUE(person_.focus(GtkDisplay::shared().windowFor(*checkout)));
  person_.press(XK_Escape);
  ASSERT_TRUE(runUntil([&] { return !host_->presentedViewController() && keyboardOn(hostWindow_, opener); }))
      << keyboardOn(hostWindow_, opener).message();
  KeysReaching keys(hostWindow_);
  runUntil([] { return false; }, 2500ms);
  person_.press(XK_Escape);
  ASSERT_TRUE(runUntil([&] { return keys.delivered >= 2; })) << "the later Escape never reached the window";
  EXPECT_EQ(keys.passedOn, 2) << "the later Escape did not reach the example's window";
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
    result = testsupport::resultLineOf(hostWindow_, opener);
    return !result.empty() && sensitiveHostButtons() == buttons && GtkDisplay::shared().windows().size() == 1;
  })) << "no result, or the example's buttons stayed off ("
      << sensitiveHostButtons() << " of " << buttons << " on)";
  EXPECT_NE(result.find("APPROVED"), std::string::npos) << result;
  runUntil([&] { return bool(keyboardOn(hostWindow_, opener)); }, 5s);
  EXPECT_TRUE(keyboardOn(hostWindow_, opener));
}

// Payments started from the example's buttons by keyboard that open no kit window: no window closes to give the
// keyboard back, yet once the result is in and the example turned its buttons on again, the keyboard is on the button
// that started the payment, whatever the result.
TEST_F(WindowsClosing, APaymentWithoutAWindowGivesTheKeyboardBackToItsButtonOnceTheResultIsIn) {
  struct Case {
    sandbox::CardPath path;
    const char* result;
  };
  const Case cases[] = {
      {sandbox::CardPath::approved, "APPROVED"},
      {sandbox::CardPath::declined, "DECLINED"},
      {sandbox::CardPath::gatewayError, "ERROR"},
      {sandbox::CardPath::frictionless, "APPROVED"},
      {sandbox::CardPath::frictionlessDeclined, "DECLINED"},
  };
  const int buttons = static_cast<int>(hostButtons().size());
  for (const auto& c : cases) {
    GtkWidget* opener = cardButton(c.path);
    ASSERT_TRUE(opener);
    SCOPED_TRACE(gtk_button_get_label(GTK_BUTTON(opener)));
    ASSERT_TRUE(person_.focus(hostWindow_));
    ASSERT_TRUE(gtk_widget_grab_focus(opener));
    person_.press(XK_space);
    ASSERT_TRUE(runUntil([&] { return sensitiveHostButtons() == 0; })) << "the payment did not start";

    std::string result;
    ASSERT_TRUE(runUntil([&] {
      result = testsupport::resultLineOf(hostWindow_, opener);
      return !result.empty() && sensitiveHostButtons() == buttons;
    })) << "no result, or the example's buttons stayed off ("
        << sensitiveHostButtons() << " of " << buttons << " on): " << result;
    EXPECT_NE(result.find(c.result), std::string::npos) << result;
    EXPECT_EQ(GtkDisplay::shared().windows().size(), 1u) << "a kit window opened";
    runUntil([&] { return bool(keyboardOn(hostWindow_, opener)); }, 5s);
    EXPECT_TRUE(keyboardOn(hostWindow_, opener));
  }
}

// A person presses Return (or Space) twice in quick succession on a kit window's button that closes the window: the
// checkout's own close, over the example's window, and the delete confirmation's Cancel, over the checkout. The first
// press closes the window and the keyboard goes back to the control that opened it; the second press, the rest of the
// double press, reaches the window below but acts on nothing there: no second checkout or confirmation opens, and none
// of it gets to the window's content. So too the release of a key held down until the window closed (a button clicks
// once it was held a moment). A press after the double-press time acts as ever. The second press goes the moment the
// keyboard is back; the double-press time is long until it has arrived, so that a busy machine's slow close still
// leaves it quick.
TEST_F(WindowsClosing, TheRestOfADoublePressOnAClosingWindowDoesNotActOnTheWindowBelow) {
  struct Case {
    const char* name;
    KeySym key;
    bool confirmation;  // else the checkout's close
    bool held;          // one press held until the window closed, else a double press
  };
  const Case cases[] = {
      {"Return on the checkout's close", XK_Return, false, false},
      {"Space on the checkout's close", XK_space, false, false},
      {"Return on the delete confirmation's Cancel", XK_Return, true, false},
      {"Space on the delete confirmation's Cancel", XK_space, true, false},
      {"Return held on the checkout's close", XK_Return, false, true},
  };
  GtkWidget* checkoutOpener =
      testsupport::findButtonLabelled(GTK_WIDGET(hostWindow_), example::CardsScreen::checkoutButtonTitle);
  ASSERT_TRUE(checkoutOpener);
  int serial = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The kit window, the button in it pressed twice, the window below, the control there that opened the kit window,
    // and whether what that control opens is open.
    GtkWindow* kitWindow = nullptr;
    GtkWidget* button = nullptr;
    GtkWindow* below = nullptr;
    GtkWidget* opener = nullptr;
    std::shared_ptr<CheckoutViewController> checkout;
    std::function<bool()> opened;
    if (!c.confirmation) {
      below = hostWindow_;
      opener = checkoutOpener;
      ASSERT_TRUE(person_.focus(below));
      ASSERT_TRUE(gtk_widget_grab_focus(opener));
      person_.press(XK_space);
      checkout = shownCheckout();
      ASSERT_TRUE(checkout) << "the checkout did not open";
      kitWindow = GtkDisplay::shared().windowFor(*checkout);
      button = widget(checkout->impl().headerView()->closeButton());
      opened = [&] { return host_->presentedViewController() != nullptr; };
    } else {
      auto saved = openCheckoutOnRow<BaseTableViewCell>("gtk-closing-double-" + std::to_string(++serial), "4****0036",
                                                        &checkout);
      ASSERT_TRUE(saved);
      below = GtkDisplay::shared().windowFor(*checkout);
      opener = widget(saved->deleteButton());
      ASSERT_TRUE(person_.focus(below));
      ASSERT_TRUE(opener && gtk_widget_grab_focus(opener));
      person_.press(XK_space);
      kitWindow = presentedAlertWindow(checkout);
      ASSERT_TRUE(kitWindow) << "the delete confirmation did not open";
      button = gtk_root_get_focus(GTK_ROOT(kitWindow));  // Cancel: the confirmation opens on it
      opened = [checkout] { return checkout->presentedViewController() != nullptr; };
    }
    ASSERT_TRUE(button && GTK_IS_BUTTON(button)) << PersonAtKeyboard::describe(button);
    ASSERT_TRUE(person_.focus(kitWindow));
    ASSERT_TRUE(gtk_widget_grab_focus(button));

    std::optional<KeysReaching> keys(std::in_place, below);
    DoublePressTime quick(10000);
    if (c.held)
      person_.hold(c.key);
    else
      person_.press(c.key);
    bool closed = runUntil([&] { return !onScreen(kitWindow) && keyboardOn(below, opener); });
    if (c.held) person_.letGo(c.key);
    ASSERT_TRUE(closed) << "the window did not close, or the keyboard did not go back: "
                        << keyboardOn(below, opener).message();
    if (!c.held) person_.press(c.key);
    const int rest = c.held ? 1 : 2;
    ASSERT_TRUE(runUntil([&] { return keys->delivered >= rest; })) << "the rest never reached the window below";
    runUntil(opened, 300ms);
    EXPECT_FALSE(opened()) << "the rest acted on the window below";
    EXPECT_EQ(keys->passedOn, 0) << "the window below passed the rest on to its content";
    keys.reset();  // before the window below may close

    // Past the person's own double-press time, a press is a new one.
    quick.restore();
    runUntil([] { return false; }, std::chrono::milliseconds(quick.saved() + 200));
    if (!opened()) {
      ASSERT_TRUE(keyboardOn(below, opener));
      person_.press(c.key);
      EXPECT_TRUE(runUntil(opened)) << "a press after the double-press time did nothing";
    }

    // What the last press opened closes again, and the checkout with it.
    if (!c.confirmation) {
      auto again = shownCheckout();
      ASSERT_TRUE(again);
      ASSERT_TRUE(person_.focus(GtkDisplay::shared().windowFor(*again)));
      person_.press(XK_Escape);
    } else {
      GtkWindow* dialog = presentedAlertWindow(checkout);
      ASSERT_TRUE(dialog);
      ASSERT_TRUE(person_.focus(dialog));
      person_.press(XK_Escape);
      ASSERT_TRUE(runUntil([&] { return !checkout->presentedViewController(); }));
      host_->dismiss(false);
    }
    ASSERT_TRUE(runUntil([&] {
      return !host_->presentedViewController() && GtkDisplay::shared().windows().size() == 1 &&
             sensitiveHostButtons() == static_cast<int>(hostButtons().size());
    }));
  }
  EXPECT_TRUE(sandbox_->requestsTo("clientDeleteUPO.do").empty()) << "nothing was deleted";
}

}  // namespace
}  // namespace pelora
