// The fixture of the tests that pay against the sandbox on the real display: one sandbox per suite, the kit set up
// with a plain customization, and a host controller shown in a GTK window (an application window, so the kit can
// present its screens from it).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "PeloraLinquoSDK/challenge-ui/ChallengeScreenHost.h"
#include "PeloraLinquoSDK/challenge-ui/PLTextChallengeController.h"
#include "PeloraLinquoSDK/challenge-ui/ProgressDialog.h"
#include "PeloraLinquoSDK/flow/PLUIOwner.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutViewController.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutViewControllerImpl.h"
#include "PeloraLinquoSDK/payment-ui/TableViewHandler.h"
#include "platform/testing/PlatformTesting.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/TableView.h"
#include "PeloraLinquoSDK/testing/KitTesting.h"
#include "PeloraLinquoSDK/records/PeloraUICustomization.h"
#include "platform/gtk/GtkDisplay.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#include "sandbox/Sandbox.h"
#include "tests/gtk/GtkTestSupport.h"
#include "tests/support/CheckoutRows.h"
#include "tests/support/KitAgainstSandbox.h"

namespace pelora::testsupport {

class KitOnScreen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!gtkBackend(nullptr)) return;
    sandbox_ = sandbox::Sandbox::start();
    pointKitAtSandbox(sandbox_->settings());
  }
  static void TearDownTestSuite() { sandbox_.reset(); }

  void SetUp() override {
    PELORA_REQUIRE_GTK();
    resetPeloraLinquoForTesting();
    auto font = platform::Font::system(17);
    PeloraLinquo::setup(
        PeloraLinquo::Environment::integration,
        std::make_shared<PeloraUICustomization>(
            std::nullopt,
            std::make_shared<PeloraToolbarCustomization>("Pay", font, platform::Color::black(), platform::Color::white()),
            std::make_shared<PeloraLabelCustomization>(font, platform::Color::black(), font, platform::Color::black()),
            std::make_shared<PeloraTextBoxCustomization>(platform::Color::white(), font, platform::Color::black(),
                                                         platform::Color::gray(), 4, 1)));
    host_ = std::make_shared<platform::ViewController>();
    window_ = platform::showInGtkWindow(host_, "Pelora test host");
  }
  void TearDown() override { window_.reset(); }

  static PLInput cardInput(const std::string& number, const std::string& session) {
    PLCardDetails card(number, "John Smith", "217", "12", "2030", std::nullopt);
    PLPaymentOption option(std::nullopt, std::nullopt, card, std::nullopt, std::nullopt);
    return PLInput(session, "m-1", "merchant.apple", "ms-1", "EUR", "10.00", option, std::string("user-1"),
                   std::nullopt, std::string("req-1"), std::nullopt, nullptr, nullptr, std::nullopt, std::nullopt,
                   std::nullopt, 5, 30);
  }

 public:
  // The challenge screen of type S, shown in a GTK window of its own and drawn there.
  template <class S>
  std::shared_ptr<S> waitForScreen() {
    std::shared_ptr<S> found;
    runUntil([&] {
      auto nav = std::dynamic_pointer_cast<platform::NavigationController>(host_->presentedViewController());
      if (!nav || nav->isBeingPresented()) return false;
      auto top = std::dynamic_pointer_cast<S>(nav->topViewController());
      if (!top || !top->isViewLoaded() || !top->challengeType()) return false;
      GtkWindow* window = platform::GtkDisplay::shared().windowFor(*top);
      if (!window || !gtk_widget_get_mapped(GTK_WIDGET(window))) return false;
      found = top;
      return true;
    });
    EXPECT_TRUE(found) << "no screen of the expected kind was shown";
    if (found) platform::GtkDisplay::shared().sync();
    return found;
  }

  // Sends `code` from the text challenge `screen` as its field and Submit do, and waits for the issuer's next screen
  // of the challenge (a new one); null when none came.
  std::shared_ptr<PLTextChallengeController> submitCode(PLTextChallengeController& screen, const std::string& code) {
    GtkWidget* entry = widget(screen.challengeEditText());
    if (!entry || !GTK_IS_EDITABLE(entry)) return nullptr;
    gtk_editable_set_text(GTK_EDITABLE(entry), code.c_str());
    g_signal_emit_by_name(widget(screen.challengeSubmitButton()), "clicked");
    std::shared_ptr<PLTextChallengeController> next;
    runUntil([&] {
      auto nav = std::dynamic_pointer_cast<platform::NavigationController>(host_->presentedViewController());
      next = nav ? std::dynamic_pointer_cast<PLTextChallengeController>(nav->topViewController()) : nullptr;
      return next && next.get() != &screen && next->isViewLoaded() && next->challengeType();
    });
    if (!next || next.get() == &screen || !next->challengeType()) return nullptr;
    platform::GtkDisplay::shared().sync();
    return next;
  }

  // The checkout for a user of its own (the sandbox keeps one saved-card list per user), on screen with its rows;
  // `completion` counts the host's callback.
  std::shared_ptr<CheckoutViewController> openCheckout(const std::string& user, int* completions) {
    auto screen = startCheckout(user, completions);
    if (!screen) return nullptr;
    bool shown = runUntil([&] {
      GtkWindow* window = platform::GtkDisplay::shared().windowFor(*screen);
      return screen->impl().tableViewHandler() && !screen->impl().viewModel()->isLoading() && window &&
             gtk_widget_get_mapped(GTK_WIDGET(window));
    });
    EXPECT_TRUE(shown) << "the checkout did not show its rows (host callbacks: " << *completions << " "
                       << checkoutError_
                       << ", loading: " << screen->impl().viewModel()->isLoading() << ", window: "
                       << (platform::GtkDisplay::shared().windowFor(*screen) != nullptr) << ")";
    if (!shown) return nullptr;
    platform::GtkDisplay::shared().sync();
    return screen;
  }

  // The checkout for `user`, presented (as openCheckout presents it): its lists may still be loading.
  std::shared_ptr<CheckoutViewController> startCheckout(const std::string& user, int* completions) {
    PLCardDetails card(std::nullopt, std::string("Sandbox Tester"), std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt);
    PLPaymentOption option(std::nullopt, std::nullopt, card, std::nullopt, std::nullopt);
    PLInput input(user, "sandbox-merchant", "merchant.com.pelora.example", "sandbox-site", "EUR", "12.34", option,
                  user, std::string("client-" + user), std::string("req-" + user), std::nullopt, nullptr, nullptr,
                  std::nullopt, std::nullopt, std::nullopt, 5, 30);
    PeloraLinquo::checkout(PLViewControllerOwner(host_), input, nlohmann::json::object(), false,
                           [completions, this](std::shared_ptr<PLCreatePaymentOutput> out) {
                             ++*completions;
                             checkoutResult_ = out;
                             if (out) checkoutError_ = out->errorDescription().value_or("");
                           });
    return std::dynamic_pointer_cast<CheckoutViewController>(host_->presentedViewController());
  }

  // The checkout's row titled `title`, opened as a person opens it (its list row activated, as Enter or a click does).
  template <class Cell>
  std::shared_ptr<Cell> expandCheckoutRow(const std::shared_ptr<CheckoutViewController>& screen, const std::string& title) {
    auto table = screen->impl().tableView();
    const auto& handler = *screen->impl().tableViewHandler();
    auto at = checkoutRowTitled(handler, title);
    if (!at) return nullptr;
    auto cell = std::dynamic_pointer_cast<Cell>(table->cellForRow(*at));
    GtkWidget* row = cell ? gtk_widget_get_ancestor(widget(cell), GTK_TYPE_LIST_BOX_ROW) : nullptr;
    if (!row) return nullptr;
    if (!checkoutRow(handler, *at).state->isSelected) gtk_widget_activate(row);
    runUntil([&] { return cell->expandedContainer()->isEffectivelyVisible(); });
    platform::GtkDisplay::shared().sync();
    return cell;
  }

  // The checkout for `user` (as openCheckout opens it, into `screen`, its callbacks counted in rowCheckoutResults_)
  // with its row titled `title` open: the row's cell, null when the checkout or the row did not show.
  template <class Cell>
  std::shared_ptr<Cell> openCheckoutOnRow(const std::string& user, const std::string& title,
                                          std::shared_ptr<CheckoutViewController>* screen) {
    *screen = openCheckout(user, &rowCheckoutResults_);
    return *screen ? expandCheckoutRow<Cell>(*screen, title) : nullptr;
  }

  // The window of the alert the checkout presents (its delete confirmation, once a delete button was clicked), once
  // it is on screen; null when none came. `alert`, when given, receives the alert.
  static GtkWindow* presentedAlertWindow(const std::shared_ptr<CheckoutViewController>& screen,
                                         std::shared_ptr<platform::AlertController>* alert = nullptr) {
    std::shared_ptr<platform::AlertController> shown;
    GtkWindow* dialog = nullptr;
    bool mapped = runUntil([&] {
      shown = std::dynamic_pointer_cast<platform::AlertController>(screen->presentedViewController());
      dialog = shown ? platform::GtkDisplay::shared().windowFor(*shown) : nullptr;
      return dialog && gtk_widget_get_mapped(GTK_WIDGET(dialog));
    });
    if (alert) *alert = shown;
    return mapped ? dialog : nullptr;
  }

  static GtkWidget* widget(const std::shared_ptr<platform::View>& view) {
    return view ? platform::GtkDisplay::shared().widgetFor(*view) : nullptr;
  }


  static inline std::unique_ptr<sandbox::Sandbox> sandbox_;
  int rowCheckoutResults_ = 0;  // the host callbacks of the checkout openCheckoutOnRow opened
  std::string checkoutError_;  // what the checkout's result said, when it ended
  std::shared_ptr<PLCreatePaymentOutput> checkoutResult_;  // the checkout's latest result
  std::shared_ptr<platform::ViewController> host_;
  std::shared_ptr<platform::GtkWindowHandle> window_;
};

// The kit on screen as the application's only window: each test starts with a fresh application (so the host's
// window is the one the kit presents from) and ends with whatever the kit presented closed.
class KitAsTheApplication : public KitOnScreen {
 protected:
  void SetUp() override {
    platform::resetApplicationForTesting();
    KitOnScreen::SetUp();
  }
  void TearDown() override {
    if (host_ && host_->presentedViewController()) host_->dismiss(false);
    if (host_) runUntil([&] { return !host_->presentedViewController(); }, std::chrono::milliseconds(5000));
    KitOnScreen::TearDown();
    platform::resetApplicationForTesting();
  }
};

// The kit as the application, with a screen reader's view: GTK's accessibility on, on a D-Bus session of the test's
// own (skipped without one), and the kit's own challenge screens and progress dialog.
class KitHeardByAScreenReader : public KitAsTheApplication {
 protected:
  void SetUp() override {
    KitAsTheApplication::SetUp();
    if (IsSkipped()) return;
    const char* a11y = std::getenv("GTK_A11Y");
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") || (a11y && std::string(a11y) == "none"))
      GTEST_SKIP() << "needs a D-Bus session and GTK's accessibility on (ctest runs it under dbus-run-session)";
    ChallengeScreenHost::setFactory(nullptr);
    ProgressDialog::setFactory(nullptr);
  }
};

}  // namespace pelora::testsupport
