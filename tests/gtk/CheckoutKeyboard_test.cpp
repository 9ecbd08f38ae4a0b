// The checkout on the real display, used from the keyboard and the window's own controls as a person does: key
// presses go through the X server (XTest), a window is closed as a window manager closes it. The sandbox records
// what reached the gateway.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include "PeloraLinquoSDK/payment-ui/BaseTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"
#include "platform/gtk/GtkDisplay.h"
#include "platform/testing/PlatformTesting.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "tests/gtk/KitOnScreen.h"
#include "tests/gtk/PersonAtKeyboard.h"  // last: X11 macros

namespace pelora {
namespace {

using platform::GtkDisplay;
using testsupport::runUntil;
using namespace std::chrono_literals;

class CheckoutFromTheKeyboard : public testsupport::KitAsTheApplication {
 protected:
  void SetUp() override {
    KitAsTheApplication::SetUp();
    if (IsSkipped()) return;
    if (!person_.ready()) GTEST_SKIP() << "no X connection for XTest";
    sandbox_->clearRecords();
  }


  std::string newUser() { return "gtk-checkout-" + std::to_string(++serial_); }

  testsupport::PersonAtKeyboard person_;
  static inline int serial_ = 0;
};

// The delete confirmation opens on Cancel (what Enter does until the person moves); Escape dismisses it, and
// nothing is deleted.
TEST_F(CheckoutFromTheKeyboard, EscapeDismissesTheDeleteConfirmationWithoutDeleting) {
  int completions = 0;
  auto screen = openCheckout(newUser(), &completions);
  ASSERT_TRUE(screen);
  auto saved = expandCheckoutRow<BaseTableViewCell>(screen, "4****0036");
  ASSERT_TRUE(saved);
  GtkWidget* remove = widget(saved->deleteButton());
  ASSERT_TRUE(remove && gtk_widget_get_mapped(remove));
  g_signal_emit_by_name(remove, "clicked");
  std::shared_ptr<platform::AlertController> alert;
  GtkWindow* dialog = nullptr;
  ASSERT_TRUE(runUntil([&] {
    alert = std::dynamic_pointer_cast<platform::AlertController>(screen->presentedViewController());
    dialog = alert ? GtkDisplay::shared().windowFor(*alert) : nullptr;
    return dialog && gtk_widget_get_mapped(GTK_WIDGET(dialog));
  }));
  ASSERT_TRUE(person_.focus(dialog));
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(dialog));
  ASSERT_TRUE(focus && GTK_IS_BUTTON(focus));
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(focus)), "Cancel");
  EXPECT_EQ(gtk_window_get_default_widget(dialog), focus);

  person_.press(XK_Escape);
  ASSERT_TRUE(runUntil([&] { return !screen->presentedViewController(); }));
  runUntil([] { return false; }, 300ms);  // a deletion would be on its way now
  EXPECT_TRUE(sandbox_->requestsTo("clientDeleteUPO.do").empty());
  EXPECT_EQ(host_->presentedViewController(), screen) << "the checkout stays";
  EXPECT_EQ(completions, 0);
  EXPECT_FALSE(GtkDisplay::shared().windowFor(*alert));
}

// Closing the checkout's window (its close button, Alt+F4) is the header's close: the screen goes, and the host's
// completion is not called, as with the header's close.
TEST_F(CheckoutFromTheKeyboard, ClosingTheWindowIsTheHeadersClose) {
  int completions = 0;
  auto screen = openCheckout(newUser(), &completions);
  ASSERT_TRUE(screen);
  GtkWindow* window = GtkDisplay::shared().windowFor(*screen);
  ASSERT_TRUE(window);
  person_.closeWindow(window);
  ASSERT_TRUE(runUntil([&] { return !host_->presentedViewController(); }));
  runUntil([] { return false; }, 300ms);
  EXPECT_EQ(completions, 0);
  EXPECT_EQ(GtkDisplay::shared().windows().size(), 1u);
}

}  // namespace
}  // namespace pelora
