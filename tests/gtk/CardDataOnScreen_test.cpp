// Card data left in the kit's memory after a person pays on the real display: the scan of the headless test
// (tests/support/CardMemoryScan.h), with a host that shows the card field and the checkout in GTK windows and gets the
// card typed through the X server, key by key, into the entries. GTK's own entry buffer wipes itself; whatever the
// kit's display code copies out of a field must go the same way.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

#include "PeloraLinquoSDK/payment-ui/CreditCardTextField.h"
#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"
#include "PeloraLinquoSDK/payment-ui/PeloraCreditCardField.h"
#include "PeloraLinquoSDK/testing/KitTesting.h"
#include "platform/gtk/GtkDisplay.h"
#include "sandbox/Sandbox.h"
#include "tests/gtk/GtkTestSupport.h"
#include "tests/support/CardMemoryScan.h"
#include "tests/support/CardPayingHost.h"
#include "tests/support/FreedBlockWatch.h"
#include "tests/support/FreedBlockWatchHook.h"
#include "tests/support/Sanitizers.h"
#include "tests/gtk/PersonAtKeyboard.h"  // last: X11 macros

namespace pelora {
namespace {

using platform::GtkDisplay;

constexpr const char* kChildEnv = "PELORA_SCREEN_SCAN_HOST";

// A person at the display: the keyboard goes to a field as a click on it gives it, keys go through the X server.
class PersonAtTheDisplay : public testsupport::CardPayingPerson {
 public:
  bool show(const std::shared_ptr<platform::ViewController>& host) override {
    if (!keyboard_.ready()) return false;
    window_ = platform::showInGtkWindow(host, "Card memory host");
    return waitFor([&] {
      GtkWindow* window = GtkDisplay::shared().windowFor(*host);
      return window && gtk_widget_get_mapped(GTK_WIDGET(window));
    });
  }

  bool type(const std::shared_ptr<platform::TextField>& field, std::string_view keys) override {
    GtkWidget* entry = nullptr;
    if (!waitFor([&] { return (entry = shown(*field)) != nullptr; })) return false;
    auto* window = GTK_WINDOW(gtk_widget_get_root(entry));
    if (!keyboard_.focus(window)) return false;
    gtk_widget_grab_focus(entry);
    auto focused = [&] {
      GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
      return focus && (focus == entry || gtk_widget_is_ancestor(focus, entry));
    };
    if (!waitFor(focused)) return false;
    const size_t before = keysIn(field->text());
    for (char c : keys) keyboard_.press(static_cast<KeySym>(static_cast<unsigned char>(c)));
    return waitFor([&] { return keysIn(field->text()) == before + keysIn(keys); });
  }

  bool openRow(const std::shared_ptr<platform::TableView>& table, platform::IndexPath row) override {
    GtkWidget* listRow = nullptr;
    waitFor([&] {
      auto cell = table->cellForRow(row);
      GtkWidget* w = cell ? GtkDisplay::shared().widgetFor(*cell) : nullptr;
      listRow = w ? gtk_widget_get_ancestor(w, GTK_TYPE_LIST_BOX_ROW) : nullptr;
      return listRow != nullptr;
    });
    return listRow && gtk_widget_activate(listRow);
  }

  // The focus on the button, then Return.
  bool press(const std::shared_ptr<platform::Button>& button) override {
    GtkWidget* widget = nullptr;
    if (!waitFor([&] { return (widget = shown(*button)) && gtk_widget_is_sensitive(widget); })) return false;
    auto* window = GTK_WINDOW(gtk_widget_get_root(widget));
    if (!keyboard_.focus(window) || !gtk_widget_grab_focus(widget)) return false;
    keyboard_.press(XK_Return);
    return true;
  }

  bool waitFor(const std::function<bool()>& done) override {
    return testsupport::runUntil(done, std::chrono::seconds(60));
  }

  void hide() override { window_.reset(); }
  void settle() override {
    testsupport::runUntil([] { return false; }, std::chrono::milliseconds(300));
  }

 private:
  // The widget of `view` once it is on screen.
  static GtkWidget* shown(const platform::View& view) {
    GtkWidget* widget = GtkDisplay::shared().widgetFor(view);
    return widget && gtk_widget_get_mapped(widget) ? widget : nullptr;
  }
  // Letters and digits: what the fields keep of the keys (they add their own spaces and slashes).
  static size_t keysIn(std::string_view text) {
    return std::count_if(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
  }

  testsupport::PersonAtKeyboard keyboard_;
  std::shared_ptr<platform::GtkWindowHandle> window_;
};

TEST(CardDataOnScreen, KitHostProcess) {
  auto pipes = testsupport::kitHostPipes(kChildEnv);
  if (!pipes) GTEST_SKIP() << "the kit's host in CardDataOnScreen.GoneOnceTheHostDropsFieldAndCheckout";
  // The host draws with cairo. Under Xvfb, GL is Mesa's software renderer, which compiles the drawing's shaders in the
  // host's own memory and leaves its value names and tables there by the thousand, a fresh lot on every screen: numbers
  // the host makes of its own, which the CVV could be taken for. The kit's widgets and the entries' text are the same
  // under either renderer.
  ::setenv("GSK_RENDERER", "cairo", 1);
  PELORA_REQUIRE_GTK();
  PersonAtTheDisplay person;
  testsupport::runCardPayingHost(pipes->first, pipes->second, person);
}

void scanTheHost(bool leaveCopies) {
  auto sandbox = sandbox::Sandbox::start();
  testsupport::scanTheKitHost("CardDataOnScreen.KitHostProcess", kChildEnv, sandbox->settings().gatewayUrl,
                              sandbox->settings().trustAnchorPemPath, leaveCopies);
}

TEST(CardDataOnScreen, GoneOnceTheHostDropsFieldAndCheckout) {
  if (testsupport::kSanitized) GTEST_SKIP() << "the memory scan runs in plain builds only (sanitizer shadow memory)";
  PELORA_REQUIRE_GTK();
  scanTheHost(false);
}

// The same scan finds the copies a faulty host leaves: the number in a text kept alive, the CVV freed unwiped.
TEST(CardDataOnScreen, FindsTheCopiesAFaultyHostLeaves) {
  if (testsupport::kSanitized) GTEST_SKIP() << "the memory scan runs in plain builds only (sanitizer shadow memory)";
  PELORA_REQUIRE_GTK();
  scanTheHost(true);
}

// A paste hands the entry the whole number at once: the display passes it on to the field and gives back no memory
// that still holds it. (The clipboard's copy is the host's, and GTK's own memory is not freed through operator
// delete.)
TEST(CardDataOnScreen, APastedNumberLeavesNoPlainCopyInFreedMemory) {
  PELORA_REQUIRE_GTK();
  if (!testsupport::FreedBlockWatch::available()) GTEST_SKIP() << "freed blocks are looked into in plain builds only";
  testsupport::PersonAtKeyboard keyboard;
  if (!keyboard.ready()) GTEST_SKIP() << "no X connection for XTest";
  resetPeloraLinquoForTesting();
  resetPeloraFieldsForTesting();
  auto host = std::make_shared<platform::ViewController>();
  host->loadViewIfNeeded();
  auto field = PeloraCreditCardField::create(nullptr);
  host->view()->addSubview(field);
  auto window = platform::showInGtkWindow(host, "Paste");
  auto box = field->numberField()->textField();
  GtkWidget* entry = nullptr;
  ASSERT_TRUE(testsupport::runUntil([&] {
    entry = GtkDisplay::shared().widgetFor(*box);
    return entry && gtk_widget_get_mapped(entry);
  }));
  ASSERT_TRUE(keyboard.focus(GTK_WINDOW(gtk_widget_get_root(entry))));
  gtk_widget_grab_focus(entry);

  const std::string number = testsupport::uniqueCardNumber();
  const std::string groupedTail = testsupport::groupedCardNumber(number).substr(1);
  gdk_clipboard_set_text(gtk_widget_get_clipboard(entry), number.c_str());
  testsupport::FreedBlockWatch watch({number, groupedTail});
  keyboard.press(XK_Insert, true);  // Shift+Insert: paste
  const bool pasted = testsupport::runUntil([&] { return box->text().size() == groupedTail.size() + 1; });
  watch.stop();
  ASSERT_TRUE(pasted) << "the paste did not reach the field";
  EXPECT_EQ(watch.plainBlocks(), 0) << "blocks that held the pasted number, freed unwiped";
  window.reset();
}

}  // namespace
}  // namespace pelora
