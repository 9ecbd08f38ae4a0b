// What a screen reader reads of the kit's windows: the AT-SPI tree, read by a checker in another process (the system
// Python's AT-SPI bindings) while this one keeps its loop turning. Every control on screen must be named by what a
// person sees (its label, title or caption; never a toolkit class name or a glyph), carry a control's role, and tell
// its state (checked, expanded, invalid with the error as its description). These tests need an accessibility bus:
// ctest runs them under a D-Bus session of their own (dbus-run-session), with the accessibility bridge on.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "PeloraLinquoSDK/challenge-ui/ChallengeScreenHost.h"
#include "PeloraLinquoSDK/challenge-ui/PLOutOfBandController.h"
#include "PeloraLinquoSDK/challenge-ui/PLSelectorController.h"
#include "PeloraLinquoSDK/challenge-ui/PLTextChallengeController.h"
#include "PeloraLinquoSDK/challenge-ui/ProgressDialog.h"
#include "PeloraLinquoSDK/payment-ui/ApplePayTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/BaseTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/CardTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutWebViewController.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardTextField.h"
#include "PeloraLinquoSDK/threeds/EngineConstants.h"
#include "platform/gtk/GtkDisplay.h"
#include "platform/pay/PaymentAuthorizationViewController.h"
#include "platform/testing/PlatformTesting.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "sandbox/TestCards.h"
#include "tests/gtk/BusyCover.h"
#include "tests/gtk/KitOnScreen.h"
#include "tests/gtk/IssuerPageOnScreen.h"  // last, with the next: X11 macros
#include "tests/gtk/PersonAtKeyboard.h"

namespace pelora {
namespace {

using nlohmann::json;
using platform::GtkDisplay;
using testsupport::runUntil;
using namespace std::chrono_literals;

class ScreenReader : public testsupport::KitHeardByAScreenReader {
 protected:
  void SetUp() override {
    KitHeardByAScreenReader::SetUp();
    if (IsSkipped()) return;
    sandbox_->clearRecords();
    sandbox_->setAcsMisbehaviour({});
  }

  struct Checked {
    bool done = false;
    int status = -1;
    std::string report;
  };

  // Runs the checker on the window titled `title`; the report when it finds a fault, empty when all holds.
  static std::string faultsIn(GtkWindow* window, const json& expected) {
    EXPECT_TRUE(window);
    if (!window) return "no window";
    GtkDisplay::shared().sync();
    std::string title = gtk_window_get_title(window) ? gtk_window_get_title(window) : "";
    EXPECT_FALSE(title.empty()) << "the window has no title";
    std::string script = std::string(PELORA_SOURCE_DIR) + "/tests/gtk/screen_reader_check.py";
    std::string expectations = expected.dump();
    // What AT-SPI names this program: its application name, else its program name.
    const char* program = g_get_application_name() ? g_get_application_name() : g_get_prgname();
    const char* argv[] = {"/usr/bin/python3", script.c_str(), program ? program : "", title.c_str(),
                          expectations.c_str(), nullptr};
    GError* error = nullptr;
    GSubprocess* checker = g_subprocess_newv(
        argv, GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_MERGE), &error);
    if (!checker) {
      std::string why = error ? error->message : "?";
      g_clear_error(&error);
      return "the checker did not start: " + why;
    }
    Checked checked;
    g_subprocess_communicate_utf8_async(
        checker, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* out = static_cast<Checked*>(data);
          char* text = nullptr;
          GError* failure = nullptr;
          if (g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &text, nullptr, &failure)) {
            out->report = text ? text : "";
            out->status = g_subprocess_get_exit_status(G_SUBPROCESS(source));
          } else {
            out->report = failure ? failure->message : "?";
          }
          g_free(text);
          g_clear_error(&failure);
          out->done = true;
        },
        &checked);
    // The checker reads this process over D-Bus: the loop keeps turning until it is done.
    bool finished = runUntil([&] { return checked.done; }, 120s);
    if (!finished) g_subprocess_force_exit(checker);
    runUntil([&] { return checked.done; }, 10s);
    g_object_unref(checker);
    if (!finished) return "the checker never finished: " + checked.report;
    return checked.status == 0 ? std::string() : "checker status " + std::to_string(checked.status) + "\n" + checked.report;
  }

  // The result is not what these tests read, and it may come after the test that started the payment has ended
  // (its screen closed at tear-down): the callback holds nothing of the test.
  void pay(sandbox::CardPath path) {
    PeloraLinquo::createPayment(PLViewControllerOwner(host_), cardInput(sandbox::cardFor(path), "session-gtk-a11y"),
                                json::object(), false, [](std::shared_ptr<PLCreatePaymentOutput>) {});
  }

  // Tabs until the focus is on `target` (or inside it), unless it is already there.
  static bool reach(testsupport::PersonAtKeyboard& person, GtkWindow* window, GtkWidget* target, int most,
                    std::string* trail) {
    auto at = [target](GtkWidget* w) { return w && (w == target || gtk_widget_is_ancestor(w, target)); };
    return at(gtk_root_get_focus(GTK_ROOT(window))) || person.tabTo(window, at, most, nullptr, trail);
  }

};

TEST_F(ScreenReader, TextChallenge) {
  pay(sandbox::CardPath::challengeText);
  auto screen = waitForScreen<PLTextChallengeController>();
  ASSERT_TRUE(screen);
  GtkWindow* window = GtkDisplay::shared().windowFor(*screen);
  EXPECT_STREQ(gtk_window_get_title(window), "Sandbox Bank verification") << "the window is the issuer's heading";
  // A screen reader sees "focused" once the window has the X server's focus, which a loaded machine hands over late.
  GtkWidget* entry = GtkDisplay::shared().widgetFor(*screen->challengeEditText());
  EXPECT_TRUE(runUntil([&] {
    GtkWidget* focused = gtk_root_get_focus(GTK_ROOT(window));
    return gtk_window_is_active(window) && focused && (focused == entry || gtk_widget_is_ancestor(focused, entry));
  })) << "the code field never had the focus";
  EXPECT_EQ(faultsIn(window, json::array({
                                 {{"name", "One-time code"}, {"role", "text"}, {"states", {"focused"}}},
                                 {{"name", "Submit"}, {"role", "push button"}},
                                 {{"name", "Send a new code"}, {"role", "push button"}},
                                 {{"name", "Cancel"}, {"role", "push button"}},
                                 {{"name", "Why am I asked for this?"},
                                  {"role", "push button"},
                                  {"states", {"focusable", "expandable"}},
                                  {"absent", {"expanded"}}},
                             })),
            "");
  screen->whyInfoStackView()->viewDidTapped();  // opened: it says so
  EXPECT_EQ(faultsIn(window, json::array({{{"name", "Why am I asked for this?"},
                                           {"role", "push button"},
                                           {"states", {"expandable", "expanded"}}}})),
            "");
}

// A code the issuer refused: the warning it shows beside its warning sign is what a screen reader says of the code
// field, which reads as invalid with the warning as its description.
TEST_F(ScreenReader, WrongCodeWarningDescribesTheCodeField) {
  pay(sandbox::CardPath::challengeText);
  auto first = waitForScreen<PLTextChallengeController>();
  ASSERT_TRUE(first);
  ASSERT_TRUE(GTK_IS_ENTRY(widget(first->challengeEditText())));
  auto warned = submitCode(*first, "0000");
  ASSERT_TRUE(warned) << "the issuer did not ask again";
  ASSERT_FALSE(warned->warningIcon()->isHidden()) << "no warning shown";
  std::string warning = warned->textInfo1()->text().value_or("");
  EXPECT_NE(warning.find("Wrong code"), std::string::npos) << warning;
  json expected = {{"name", "One-time code"}, {"role", "text"}, {"states", {"invalid"}}, {"description", warning}};
  EXPECT_EQ(faultsIn(GtkDisplay::shared().windowFor(*warned), json::array({expected})), "");
}

// The issuer's page has no heading of the kit's above it: once it has painted, the window's header names the screen,
// as the window's title does.
TEST_F(ScreenReader, IssuerPageHeaderNamesTheScreen) {
  pay(sandbox::CardPath::challengeHtml);
  auto shown = testsupport::paintedIssuerPage(host_, "otp", 2min);
  ASSERT_TRUE(shown.web);
  EXPECT_STREQ(gtk_window_get_title(shown.window), "Secure Checkout");
  EXPECT_EQ(faultsIn(shown.window, json::array({{{"name", "Secure Checkout"}, {"role", "label"}}})), "");
}

// The select screens, answered from the keyboard (Tab to an option, Space on it): a single select's options are
// radio buttons, a multi select's check boxes, each named by its text, and each tells whether it is checked.
TEST_F(ScreenReader, SelectScreens) {
  testsupport::PersonAtKeyboard person;
  if (!person.ready()) GTEST_SKIP() << "no X connection for XTest";
  struct Case {
    sandbox::CardPath path;
    const char* role;
    std::vector<bool> ticked;  // the options a person presses Space on
    const char* submit;
  } cases[] = {
      {sandbox::CardPath::challengeSingleSelect, "radio button", {false, true}, "Continue"},
      {sandbox::CardPath::challengeMultiSelect, "check box", {true, false, true}, "Submit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role);
    if (&c != &cases[0]) {
      TearDown();
      SetUp();
    }
    pay(c.path);
    auto screen = waitForScreen<PLSelectorController>();
    ASSERT_TRUE(screen);
    const auto& options = screen->checkboxes();
    ASSERT_EQ(options.size(), c.ticked.size());
    GtkWindow* window = GtkDisplay::shared().windowFor(*screen);
    ASSERT_TRUE(person.focus(window));
    json expected = json::array();
    for (size_t i = 0; i < options.size(); ++i) {
      const auto& box = options[i]->checkbox();
      if (c.ticked[i]) {
        std::string trail;
        ASSERT_TRUE(reach(person, window, widget(box), 8, &trail)) << "Tab never reached option " << i << ": " << trail;
        person.press(XK_space);
        ASSERT_TRUE(runUntil([&] { return box->isChecked(); })) << "Space did not tick option " << i;
      }
      json option = {{"name", options[i]->text().value_or("")}, {"role", c.role}};
      option[c.ticked[i] ? "states" : "absent"] = {"checked"};
      expected.push_back(option);
    }
    for (size_t i = 0; i < options.size(); ++i) EXPECT_EQ(options[i]->checkbox()->isChecked(), c.ticked[i]) << i;
    expected.push_back({{"name", c.submit}, {"role", "push button"}});
    EXPECT_EQ(faultsIn(window, expected), "");
  }
}

// Texts of one very long word, which the display breaks up to lay them out (a label, a button's title), and an option's
// word at a choice's bound: a screen reader reads each whole, as the issuer wrote it.
TEST_F(ScreenReader, LongWordsReadWhole) {
  const std::string word(600, 'W'), choiceWord(engine::kMaxChoiceTextCharacters, 'W');
  struct Case {
    sandbox::CardPath path;
    nlohmann::json fields;
    json expected;
  } cases[] = {
      {sandbox::CardPath::challengeText,
       {{"challengeInfoText", word}, {"submitAuthenticationLabel", word}},
       json::array({{{"name", word}, {"role", "label"}}, {{"name", word}, {"role", "push button"}}})},
      {sandbox::CardPath::challengeMultiSelect,
       {{"challengeSelectInfo", {{{"long", choiceWord}}, {{"short", "E-mail t***@example.com"}}}}},
       json::array({{{"name", choiceWord}, {"role", "check box"}}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(sandbox::acsUiType(c.path));
    if (&c != &cases[0]) {
      TearDown();
      SetUp();
    }
    sandbox::AcsMisbehaviour acs;
    acs.cresFields = c.fields;
    sandbox_->setAcsMisbehaviour(acs);
    pay(c.path);
    auto screen = waitForScreen<PLBaseViewController>();
    ASSERT_TRUE(screen);
    EXPECT_EQ(faultsIn(GtkDisplay::shared().windowFor(*screen), c.expected), "");
  }
}

// The checkout after Pay with a wrong card number, typed into the field and paid from the keyboard: the field says
// it is invalid and why, the other fields' errors are their own, and correcting the number takes its error away.
// A section's heading is read by its text (the wallet's, which has none, is left out); the saved cards' brand marks
// are named. The number is typed key by key: the field reports each change on the loop turn after it, and a Pay
// sent within the same turn as the whole number would have its error dropped by that late report.
TEST_F(ScreenReader, CheckoutWithAFieldError) {
  testsupport::PersonAtKeyboard person;
  if (!person.ready()) GTEST_SKIP() << "no X connection for XTest";
  int completions = 0;
  auto screen = openCheckout("gtk-a11y-checkout", &completions);
  ASSERT_TRUE(screen);
  auto card = expandCheckoutRow<CardTableViewCell>(screen, "Card");
  ASSERT_TRUE(card);
  GtkWindow* window = GtkDisplay::shared().windowFor(*screen);
  ASSERT_TRUE(person.focus(window));
  GtkWidget* number = widget(card->numberField()->textField());
  ASSERT_TRUE(number);
  gtk_widget_grab_focus(number);  // where a click on the field puts the focus
  person.type("4111111111111112");
  ASSERT_TRUE(runUntil([&] { return card->numberField()->textField()->text() == "4111 1111 1111 1112"; }))
      << "typed: " << card->numberField()->textField()->text();
  std::string trail;
  ASSERT_TRUE(reach(person, window, widget(card->payButton()), 8, &trail)) << "Tab never reached Pay: " << trail;
  person.press(XK_space);
  ASSERT_TRUE(runUntil([&] { return card->numberField()->error().has_value(); })) << "Pay found no fault";
  EXPECT_TRUE(gtk_widget_get_mapped(number)) << "the field with the error is not the one on screen";
  EXPECT_EQ(faultsIn(window, json::array({
                                 {{"name", "Card Number"},
                                  {"role", "text"},
                                  {"states", {"invalid"}},
                                  {"description", "Please enter a valid card number"}},
                                 {{"name", "Expiry Date"},
                                  {"role", "text"},
                                  {"states", {"invalid"}},
                                  {"description", "Please fill the expiry date"}},
                                 {{"name", "Cardholder Name"}, {"role", "text"}, {"absent", {"invalid"}}},
                                 {{"name", "Pay"}, {"role", "push button"}},
                                 {{"name", "Close"}, {"role", "push button"}},
                                 {{"name", "My payment methods"}, {"role", "list item"}},
                                 {{"name", "Select your payment method"}, {"role", "list item"}},
                                 {{"name", "Visa"}, {"role", "image"}},
                                 {{"name", "Save my details for future use"},
                                  {"role", "check box"},
                                  {"absent", {"checked"}}},
                             })),
            "");
  // Correcting the number takes its error away, for a screen reader too.
  gtk_widget_grab_focus(number);
  person.press(XK_End);
  person.press(XK_BackSpace);
  ASSERT_TRUE(runUntil([&] { return !card->numberField()->error().has_value(); }));
  EXPECT_EQ(faultsIn(window, json::array({{{"name", "Card Number"},
                                           {"role", "text"},
                                           {"absent", {"invalid"}},
                                           {"description", ""}}})),
            "");
  // The save box is drawn with the kit's artwork, and still ticks as a check box does.
  gtk_widget_grab_focus(widget(card->checkButton()));
  person.press(XK_space);
  ASSERT_TRUE(runUntil([&] { return card->checkButton()->isSelected(); }));
  EXPECT_EQ(faultsIn(window, json::array({{{"name", "Save my details for future use"},
                                           {"role", "check box"},
                                           {"states", {"checked"}}}})),
            "");
}

TEST_F(ScreenReader, DeleteConfirmation) {
  std::shared_ptr<CheckoutViewController> screen;
  auto saved = openCheckoutOnRow<BaseTableViewCell>("gtk-a11y-delete", "4****0036", &screen);
  ASSERT_TRUE(saved);
  g_signal_emit_by_name(widget(saved->deleteButton()), "clicked");
  GtkWindow* dialog = presentedAlertWindow(screen);
  ASSERT_TRUE(dialog);
  EXPECT_STREQ(gtk_window_get_title(dialog), "Remove payment method");
  EXPECT_EQ(faultsIn(dialog, json::array({
                                 {{"name", "Remove payment method"}, {"role", "dialog"}},
                                 {{"name", "Remove"}, {"role", "push button"}},
                                 {{"name", "Cancel"}, {"role", "push button"}},
                             })),
            "");
}

// The saved methods, as the checkout opens: each row is read as it shows (the brand's mark and the masked number, or
// the method's name), and each row's delete button says which method it removes. The list is named by its purpose.
TEST_F(ScreenReader, SavedMethodsReadAsTheyShow) {
  int completions = 0;
  auto screen = openCheckout("gtk-a11y-saved", &completions);
  ASSERT_TRUE(screen);
  json expected = json::array({{{"name", "Payment methods"}, {"role", "list"}}});
  for (const char* shown :
       {"Visa 4****1111", "Visa 4****1000", "Visa 4****0036", "Sandbox Wallet", "Mastercard 5****4444"}) {
    expected.push_back({{"name", shown}, {"role", "list item"}});
    expected.push_back({{"name", std::string("Remove ") + shown}, {"role", "push button"}});
  }
  EXPECT_EQ(faultsIn(GtkDisplay::shared().windowFor(*screen), expected), "");
}

// The wallet's pay button is read by what it shows, and the sheet it opens is a dialog.
TEST_F(ScreenReader, WalletSheet) {
  std::shared_ptr<CheckoutViewController> screen;
  auto row = openCheckoutOnRow<ApplePayTableViewCell>("gtk-a11y-wallet", "Apple Pay", &screen);
  ASSERT_TRUE(row);
  GtkWidget* button = widget(row->applePayButton());
  ASSERT_TRUE(runUntil([&] { return button && gtk_widget_get_mapped(button); }));
  EXPECT_EQ(
      faultsIn(GtkDisplay::shared().windowFor(*screen), json::array({{{"name", "Pay"}, {"role", "push button"}}})), "");
  g_signal_emit_by_name(button, "clicked");
  GtkWindow* sheet = nullptr;
  ASSERT_TRUE(runUntil([&] {
    auto controller = screen->impl().applePaySheet();
    sheet = controller ? GtkDisplay::shared().windowFor(*controller) : nullptr;
    return sheet && gtk_widget_get_mapped(GTK_WIDGET(sheet));
  })) << "the wallet sheet did not open";
  EXPECT_EQ(faultsIn(sheet, json::array({
                                {{"name", "Pay with a wallet"}, {"role", "dialog"}},
                                {{"name", "Cancel"}, {"role", "push button"}, {"states", {"focused"}}},
                            })),
            "");
}

// A screen opens with the focus on its first field, or on its first control when it has none: not on the scrolled
// area around the content, which has nothing to read. The checkout's fields come once its methods have loaded, after
// the window opened: the new card's form, open as the checkout opens.
TEST_F(ScreenReader, ScreensOpenOnTheirFirstControl) {
  struct Opened {
    GtkWindow* window = nullptr;
    GtkWidget* first = nullptr;  // the control that must have the focus (or hold it)
    json expected;
  };
  struct Case {
    const char* screen;
    std::function<Opened()> open;
  } cases[] = {
      {"checkout",
       [this] {
         int completions = 0;
         auto screen = openCheckout("gtk-a11y-first", &completions);
         if (!screen) return Opened{};
         auto card = expandCheckoutRow<CardTableViewCell>(screen, "Card");
         if (!card) return Opened{};
         return Opened{GtkDisplay::shared().windowFor(*screen),
                       widget(card->holderNameField()->textField()),
                       {{"name", "Cardholder Name"}, {"role", "text"}, {"states", {"focused"}}}};
       }},
      {"out-of-band challenge",
       [this] {
         pay(sandbox::CardPath::challengeOutOfBand);
         auto screen = waitForScreen<PLOutOfBandController>();
         if (!screen) return Opened{};
         return Opened{GtkDisplay::shared().windowFor(*screen),
                       widget(screen->continueButton()),
                       {{"name", "Continue"}, {"role", "push button"}, {"states", {"focused"}}}};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    if (&c != &cases[0]) {
      TearDown();
      SetUp();
    }
    Opened opened = c.open();
    ASSERT_TRUE(opened.window && opened.first);
    // The focus a screen reader sees comes with the X server's focus, which a loaded machine hands over late.
    EXPECT_TRUE(runUntil([&] {
      GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(opened.window));
      return gtk_window_is_active(opened.window) && focus &&
             (focus == opened.first || gtk_widget_is_ancestor(focus, opened.first));
    })) << "the focus is on "
        << (gtk_root_get_focus(GTK_ROOT(opened.window))
                ? G_OBJECT_TYPE_NAME(gtk_root_get_focus(GTK_ROOT(opened.window)))
                : "nothing");
    EXPECT_EQ(faultsIn(opened.window, json::array({opened.expected})), "");
  }
}

// An address on this machine that takes connections and never answers: a page there loads until it times out.
class SilentServer {
 public:
  SilentServer() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(socket_, 16) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    url_ = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/apm/redirect";
  }
  ~SilentServer() {
    if (socket_ >= 0) ::close(socket_);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  const std::string& url() const { return url_; }  // empty when no socket could listen

 private:
  int socket_;
  std::string url_;
};

// While a screen loads, a screen reader reads its spinner as loading and its page by the screen's name: nothing by a
// class name of the toolkit or of its web engine. The checkout while its lists load (the gateway's answer held), and
// the redirect page while the provider's page does not answer.
TEST_F(ScreenReader, NothingReadByItsClassWhileLoading) {
  SilentServer provider;
  ASSERT_FALSE(provider.url().empty());
  int completions = 0;
  std::optional<testsupport::HeldAnswer> held;
  struct Loading {
    GtkWindow* window = nullptr;
    std::function<bool()> still;  // whether it still loads
    std::function<void()> end;    // lets what it waits for go, when it waits for the sandbox
  };
  struct Case {
    const char* screen;
    std::function<Loading()> open;
    json expected;
  } cases[] = {
      {"checkout",
       [&] {
         held.emplace(*sandbox_, "getMerchantPaymentMethods.do");
         auto screen = startCheckout("gtk-a11y-loading", &completions);
         if (!screen) return Loading{};
         auto cover = screen->impl().loadingView();
         runUntil([&] { return testsupport::shownSpinner(cover) != nullptr; });
         return Loading{GtkDisplay::shared().windowFor(*screen),
                        [screen, cover] {
                          return screen->impl().viewModel()->isLoading() && testsupport::shownSpinner(cover);
                        },
                        [&, screen] {
                          held->release();  // the lists come
                          EXPECT_TRUE(runUntil([&] { return !screen->impl().viewModel()->isLoading(); }, 60s));
                        }};
       },
       json::array({{{"name", "Loading"}, {"role", "progress bar"}}})},
      {"redirect page",
       [&] {
         auto page = std::make_shared<CheckoutWebViewController>(provider.url());
         if (!host_->present(page, false)) return Loading{};
         GtkWidget* spinner = nullptr;
         runUntil([&] {
           GtkWidget* web = widget(page->webView());
           spinner = web ? testsupport::findWidget(web, [](GtkWidget* w) { return GTK_IS_SPINNER(w); }) : nullptr;
           return spinner && gtk_widget_get_mapped(spinner);
         });
         return Loading{GtkDisplay::shared().windowFor(*page),
                        [spinner] { return spinner && gtk_widget_get_mapped(spinner); }};
       },
       // The page is read by the window's title until it has one of its own (the toolkit's role for the engine's
       // view is a filler).
       json::array({{{"name", "Loading"}, {"role", "progress bar"}}, {{"name", "Secure Checkout"}, {"role", "filler"}}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    if (&c != &cases[0]) {
      TearDown();
      SetUp();
    }
    Loading loading = c.open();
    ASSERT_TRUE(loading.window && loading.still && loading.still()) << "it never showed loading";
    EXPECT_EQ(faultsIn(loading.window, c.expected), "");
    EXPECT_TRUE(loading.still()) << "it finished loading before the check";
    if (loading.end) loading.end();
  }
}

}  // namespace
}  // namespace pelora
