// The checkout against the sandbox in a real GTK window: its window fits a small laptop's screen and scrolls, it has
// no header bar above its own, the kit's glyphs are drawn as pictures, the wallet row has a pay button that opens
// the wallet sheet, a field with fixed choices is a drop-down, and its busy cover lies over its whole content.
#include <gtk/gtk.h>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "PeloraLinquoSDK/flow/PLUIOwner.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/payment-ui/ApplePayTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/BaseTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/CardTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutViewController.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardTextField.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutViewControllerImpl.h"
#include "PeloraLinquoSDK/payment-ui/DynamicCardTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/ExpiryDateTextField.h"
#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"
#include "PeloraLinquoSDK/payment-ui/TableViewHandler.h"
#include "PeloraLinquoSDK/payment-ui/UPOCardTableViewCell.h"
#include "platform/gtk/GtkDisplay.h"
#include "platform/gtk/GtkSnapshot.h"
#include "platform/pay/PaymentAuthorizationViewController.h"
#include "platform/testing/PlatformTesting.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/UIDriver.h"
#include "sandbox/TestCards.h"
#include "tests/gtk/BusyCover.h"
#include "tests/gtk/KitOnScreen.h"

namespace pelora {
namespace {

using nlohmann::json;
using platform::GtkDisplay;
using testsupport::runUntil;
using namespace std::chrono_literals;

class CheckoutOnScreen : public testsupport::KitAsTheApplication {
 public:
  void SetUp() override {
    KitAsTheApplication::SetUp();
    if (IsSkipped()) return;
    session_ = "gtk-checkout-" + std::to_string(++serial_);
  }

  // The checkout, its rows loaded and its window shown.
  std::shared_ptr<CheckoutViewController> open() {
    PLCardDetails card(std::nullopt, std::string("Sandbox Tester"), std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt);
    PLPaymentOption option(std::nullopt, std::nullopt, card, std::nullopt, std::nullopt);
    PLInput input(session_, "sandbox-merchant", "merchant.com.pelora.example", "sandbox-site", "EUR", "12.34", option,
                  session_, std::string("client-" + session_), std::string("req-" + session_), std::nullopt, nullptr,
                  nullptr, std::nullopt, std::nullopt, std::nullopt, 5, 30);
    PeloraLinquo::checkout(PLViewControllerOwner(host_), input, json::object(), false,
                           [this](std::shared_ptr<PLCreatePaymentOutput> o) {
                             ++results_;
                             ended_ = o ? o->errorDescription().value_or("") : "";
                           });
    auto screen = std::dynamic_pointer_cast<CheckoutViewController>(host_->presentedViewController());
    if (!screen) return nullptr;
    bool shown = runUntil([&] {
      if (!screen->impl().tableViewHandler() || screen->impl().viewModel()->isLoading()) return false;
      GtkWindow* window = GtkDisplay::shared().windowFor(*screen);
      return window && gtk_widget_get_mapped(GTK_WIDGET(window));
    });
    EXPECT_TRUE(shown) << "the checkout did not load" << (results_ ? ": it ended, " + ended_ : std::string());
    GtkDisplay::shared().sync();
    return shown ? screen : nullptr;
  }

  // The row titled `title`, opened (as a tap on it does), scrolled on screen (only rows on screen have cells) and
  // drawn.
  template <class Cell>
  std::shared_ptr<Cell> expand(const std::shared_ptr<CheckoutViewController>& screen, const std::string& title) {
    auto table = screen->impl().tableView();
    std::shared_ptr<Cell> cell;
    runUntil([&] {
      // The lists may reload meanwhile: the row is looked up, opened and scrolled to again until it shows open.
      const auto& sections = screen->impl().tableViewHandler()->sections;
      for (int s = 0; s < static_cast<int>(sections.size()); ++s) {
        for (int r = 0; r < static_cast<int>(sections[s].items.size()); ++r) {
          if (sections[s].items[r].title != title) continue;
          if (!sections[s].items[r].state->isSelected) platform::UIDriver::tapRow(table, {s, r});
          table->scrollToRow({s, r});
          // The tap reloads the row: the cell to use is the one shown open.
          cell = std::dynamic_pointer_cast<Cell>(table->cellForRow({s, r}));
          if (!cell || !cell->expandedContainer()->isEffectivelyVisible()) return false;
          GtkWidget* drawn = widget(cell->expandedContainer());
          return drawn && gtk_widget_get_mapped(drawn);
        }
      }
      return false;
    });
    return cell;
  }

  static GtkWidget* widget(const std::shared_ptr<platform::View>& view) {
    return view ? GtkDisplay::shared().widgetFor(*view) : nullptr;
  }

  static inline int serial_ = 0;
  std::string session_;
  int results_ = 0;
  std::string ended_;
};

// No header bar above the checkout's own header; the window fits a 1366 x 768 screen however tall its content, and
// its content scrolls to the last row.
TEST_F(CheckoutOnScreen, WindowFitsASmallScreenAndScrollsToItsLastRow) {
  auto screen = open();
  ASSERT_TRUE(screen);
  GtkWindow* window = GtkDisplay::shared().windowFor(*screen);
  GtkWidget* bar = gtk_window_get_titlebar(window);
  EXPECT_TRUE(!bar || !gtk_widget_get_visible(bar)) << "an extra header bar above the checkout's own";
  ASSERT_TRUE(expand<BaseTableViewCell>(screen, "Card"));  // the tallest row, opened

  auto table = screen->impl().tableView();
  int lastSection = table->numberOfSections() - 1;
  platform::IndexPath lastPath{lastSection, table->numberOfRows(lastSection) - 1};
  GtkWidget* list = widget(table);
  ASSERT_TRUE(list);
  ASSERT_TRUE(runUntil([&] { return testsupport::hasItsHeight(window); }, 5000ms))
      << "the window never grew to its rows";
  ASSERT_TRUE(platform::waitForPaintedFrame(window, 5000ms));
  EXPECT_LE(gtk_widget_get_width(GTK_WIDGET(window)), 1366);
  EXPECT_LE(gtk_widget_get_height(GTK_WIDGET(window)), 768 - 48) << "room for the desktop's own bar";
  EXPECT_GE(gtk_widget_get_height(GTK_WIDGET(window)), 480) << "a window too small to use";
  // The scrolled areas from the list out to the window, each scrolled to its end as a person's wheel does.
  std::vector<GtkAdjustment*> scrolls;
  for (GtkWidget* w = list; w; w = gtk_widget_get_parent(w))
    if (GTK_IS_SCROLLED_WINDOW(w)) scrolls.push_back(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(w)));
  bool taller = std::any_of(scrolls.begin(), scrolls.end(), [](GtkAdjustment* a) {
    return gtk_adjustment_get_upper(a) > gtk_adjustment_get_page_size(a) + 1;
  });
  EXPECT_TRUE(taller) << "the content should be taller than the window";
  GtkWidget* last = nullptr;
  auto bottomOfLast = [&] {
    graphene_rect_t bounds;
    EXPECT_TRUE(gtk_widget_compute_bounds(last, GTK_WIDGET(window), &bounds));
    return bounds.origin.y + bounds.size.height;
  };
  // Rows get their measured heights as they come on screen: scrolled to the end until the end stays put.
  ASSERT_TRUE(runUntil([&] {
    for (GtkAdjustment* a : scrolls) gtk_adjustment_set_value(a, gtk_adjustment_get_upper(a) - gtk_adjustment_get_page_size(a));
    if (!platform::waitForPaintedFrame(window, 5000ms)) return false;
    auto cell = table->cellForRow(lastPath);
    last = cell ? widget(cell) : nullptr;
    return last && gtk_widget_get_mapped(last) && bottomOfLast() <= gtk_widget_get_height(GTK_WIDGET(window)) + 1;
  })) << "the last row can't be reached";
}

// The kit's glyph buttons (delete on a saved card, the "save my details" box) draw their picture, at its size in
// points, not a text glyph; the delete confirmation's header has no buttons that do nothing.
TEST_F(CheckoutOnScreen, GlyphButtonsDrawTheirPicturesAndTheDeleteDialogHasNoDeadButtons) {
  auto screen = open();
  ASSERT_TRUE(screen);
  struct Case {
    const char* row;
    std::function<std::shared_ptr<platform::Button>(CheckoutOnScreen&, const std::shared_ptr<CheckoutViewController>&)> button;
  } cases[] = {
      {"Sandbox Bank transfer",
       [](CheckoutOnScreen& t, const auto& screen) {
         auto bank = t.expand<DynamicCardTableViewCell>(screen, "Sandbox Bank transfer");
         return bank ? bank->checkButton() : nullptr;
       }},
      {"4****0036",
       [](CheckoutOnScreen& t, const auto& screen) {
         auto saved = t.expand<UPOCardTableViewCell>(screen, "4****0036");
         return saved ? saved->deleteButton() : nullptr;
       }},
  };
  std::shared_ptr<platform::Button> remove;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    auto glyph = c.button(*this, screen);
    ASSERT_TRUE(glyph);
    GtkWidget* button = widget(glyph);
    ASSERT_TRUE(button && GTK_IS_BUTTON(button));
    EXPECT_FALSE(gtk_button_get_label(GTK_BUTTON(button))) << gtk_button_get_label(GTK_BUTTON(button));
    GtkWidget* picture = gtk_button_get_child(GTK_BUTTON(button));
    ASSERT_TRUE(picture && GTK_IS_PICTURE(picture));
    GdkPaintable* drawn = gtk_picture_get_paintable(GTK_PICTURE(picture));
    ASSERT_TRUE(drawn);
    auto image = glyph->currentBackgroundImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(gdk_paintable_get_intrinsic_width(drawn), static_cast<int>(image->size().width));
    remove = glyph;  // the delete button comes last
  }

  g_signal_emit_by_name(widget(remove), "clicked");
  GtkWindow* dialog = presentedAlertWindow(screen);
  ASSERT_TRUE(dialog);
  EXPECT_FALSE(testsupport::findWidget(gtk_window_get_titlebar(dialog), [](GtkWidget* w) {
    return GTK_IS_BUTTON(w) && gtk_widget_get_visible(w);
  })) << "a button in the dialog's header";
  GtkWidget* cancel = testsupport::findButtonLabelled(GTK_WIDGET(dialog), "Cancel");
  ASSERT_TRUE(cancel);
  g_signal_emit_by_name(cancel, "clicked");
  EXPECT_TRUE(runUntil([&] { return screen->presentedViewController() == nullptr; }));
}

// The wallet row's pay button is drawn, with the wallet's mark, and a click on it opens the wallet sheet.
TEST_F(CheckoutOnScreen, WalletButtonOpensTheWalletSheet) {
  auto screen = open();
  ASSERT_TRUE(screen);
  auto row = expand<ApplePayTableViewCell>(screen, "Apple Pay");
  ASSERT_TRUE(row);
  GtkWidget* button = widget(row->applePayButton());
  ASSERT_TRUE(button && GTK_IS_BUTTON(button));
  ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(button); }));
  GtkWidget* mark = testsupport::findWidget(button, [](GtkWidget* w) {
    return GTK_IS_PICTURE(w) && gtk_picture_get_paintable(GTK_PICTURE(w)) && gtk_widget_get_mapped(w);
  });
  EXPECT_TRUE(mark) << "no wallet mark on the button";
  g_signal_emit_by_name(button, "clicked");
  std::shared_ptr<platform::PaymentAuthorizationViewController> sheet;
  ASSERT_TRUE(runUntil([&] {
    sheet = screen->impl().applePaySheet();
    GtkWindow* w = sheet ? GtkDisplay::shared().windowFor(*sheet) : nullptr;
    return w && gtk_widget_get_mapped(GTK_WIDGET(w));
  })) << "the wallet sheet did not open";
  GtkWidget* cancel = testsupport::findButtonLabelled(GTK_WIDGET(GtkDisplay::shared().windowFor(*sheet)), "Cancel");
  ASSERT_TRUE(cancel);
  g_signal_emit_by_name(cancel, "clicked");
  EXPECT_TRUE(runUntil([&] { return screen->presentedViewController() == nullptr; }));
}

// A field of an alternative method with a list of values is a drop-down of those values, headed by the field's
// placeholder; choosing one fills the field and its key, as the method needs.
TEST_F(CheckoutOnScreen, ListValuedFieldIsADropDown) {
  auto screen = open();
  ASSERT_TRUE(screen);
  auto bank = expand<DynamicCardTableViewCell>(screen, "Sandbox Bank transfer");
  ASSERT_TRUE(bank && bank->fields() && bank->fields()->size() == 2u);
  auto box = (*bank->fields())[1];
  auto picker = std::dynamic_pointer_cast<platform::PickerView>(box->textField()->inputView());
  ASSERT_TRUE(picker);
  GtkWidget* drop = widget(box->textField());
  ASSERT_TRUE(drop && GTK_IS_DROP_DOWN(drop)) << (drop ? G_OBJECT_TYPE_NAME(drop) : "nothing drawn");
  GListModel* items = gtk_drop_down_get_model(GTK_DROP_DOWN(drop));
  ASSERT_EQ(g_list_model_get_n_items(items), static_cast<guint>(picker->numberOfRows(0) + 1));
  EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(drop)), 0u) << "nothing chosen yet";
  EXPECT_STREQ(gtk_string_list_get_string(GTK_STRING_LIST(items), 0), box->textField()->placeholder().value_or("").c_str());
  EXPECT_STREQ(gtk_string_list_get_string(GTK_STRING_LIST(items), 2), picker->titleForRow(1, 0)->c_str());
  gtk_drop_down_set_selected(GTK_DROP_DOWN(drop), 2);
  EXPECT_EQ(box->textField()->text(), *picker->titleForRow(1, 0));
  EXPECT_EQ(box->selectedKey, "SBX2");
  GtkDisplay::shared().sync();
  EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(drop)), 2u);
}

// The card-number box shows the detected brand's mark at its end, at the mark's size in points, as the number is
// typed key by key into the GTK entry; each brand has its own mark; an emptied box shows none.
TEST_F(CheckoutOnScreen, NumberBoxShowsTheDetectedBrandsMark) {
  auto screen = open();
  ASSERT_TRUE(screen);
  auto card = expand<CardTableViewCell>(screen, "Card");
  ASSERT_TRUE(card);
  GtkWidget* entry = widget(card->numberField()->textField());
  ASSERT_TRUE(entry && GTK_IS_ENTRY(entry));
  ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(entry); }));
  EXPECT_FALSE(gtk_entry_get_icon_paintable(GTK_ENTRY(entry), GTK_ENTRY_ICON_SECONDARY));
  auto markShown = [&] {
    GdkPaintable* mark = nullptr;
    runUntil([&] { return (mark = gtk_entry_get_icon_paintable(GTK_ENTRY(entry), GTK_ENTRY_ICON_SECONDARY)) != nullptr; },
             3000ms);
    return mark;
  };
  struct Case {
    const char* typed;
    const char* brand;
  } cases[] = {{"4111111111111111", "Checkout/Methods/Visa"}, {"5555555555554444", "Checkout/Methods/MasterCard"}};
  testsupport::Pixels previous;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    gtk_widget_grab_focus(entry);
    gtk_editable_set_text(GTK_EDITABLE(entry), "");
    for (const char* key = c.typed; *key; ++key) {
      int position = gtk_editable_get_position(GTK_EDITABLE(entry));
      gtk_editable_insert_text(GTK_EDITABLE(entry), key, 1, &position);
    }
    // The checkout reads the number on its next turn.
    runUntil([&] { return card->numberField()->icon() && card->numberField()->icon()->tag() == c.brand; }, 5000ms);
    ASSERT_TRUE(card->numberField()->icon()) << "the kit detected no brand";
    EXPECT_EQ(card->numberField()->icon()->tag(), c.brand);
    GdkPaintable* mark = markShown();
    ASSERT_TRUE(mark) << "no mark in the number box";
    auto size = card->numberField()->icon()->size();
    EXPECT_EQ(gdk_paintable_get_intrinsic_width(mark), static_cast<int>(size.width));
    EXPECT_EQ(gdk_paintable_get_intrinsic_height(mark), static_cast<int>(size.height));
    auto drawn = testsupport::renderPaintable(mark, entry, static_cast<int>(size.width), static_cast<int>(size.height));
    ASSERT_FALSE(drawn.empty());
    EXPECT_NE(drawn.bytes, previous.bytes) << "each brand has a mark of its own";
    previous = drawn;
  }
  gtk_editable_set_text(GTK_EDITABLE(entry), "");
  runUntil([&] { return !gtk_entry_get_icon_paintable(GTK_ENTRY(entry), GTK_ENTRY_ICON_SECONDARY); }, 3000ms);
  EXPECT_FALSE(gtk_entry_get_icon_paintable(GTK_ENTRY(entry), GTK_ENTRY_ICON_SECONDARY));
}

// While the lists load, and while a payment runs (the gateway's answer held), the cover lies over the checkout's whole
// content as a person sees it: dimmed from edge to edge, the Card Number box dimmed under it, its spinner in the
// middle.
TEST_F(CheckoutOnScreen, BusyCoverLiesOverTheWholeContent) {
  struct Case {
    const char* name;
    const char* held;  // the gateway operation whose answer waits
    bool paying;
  } cases[] = {
      {"lists loading", "getMerchantPaymentMethods.do", false},
      {"payment running", "initPaymentWithCardTokenization.do", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != &cases[0]) {
      TearDown();
      SetUp();
    }
    testsupport::HeldAnswer held(*sandbox_, c.held);
    int completions = 0;
    auto screen = c.paying ? openCheckout(session_, &completions) : startCheckout(session_, &completions);
    ASSERT_TRUE(screen);
    std::shared_ptr<CardTableViewCell> card;
    graphene_rect_t numberBox{};
    double numberBrightness = 0;
    if (c.paying) {
      card = expand<CardTableViewCell>(screen, "Card");
      ASSERT_TRUE(card);
      std::string number;
      for (char ch : sandbox::cardFor(sandbox::CardPath::approved))
        if (ch >= '0' && ch <= '9') number += ch;
      ASSERT_TRUE(platform::UIDriver::typeText(card->numberField()->textField(), number));
      ASSERT_TRUE(platform::UIDriver::typeText(card->expiryField()->textField(), "1230"));
      ASSERT_TRUE(platform::UIDriver::typeText(card->cvvField()->textField(), "123"));
      ASSERT_TRUE(platform::waitForPaintedFrame(GtkDisplay::shared().windowFor(*screen), 5000ms));
      GtkWidget* content = widget(screen->view());
      numberBox = testsupport::boundsIn(widget(card->numberField()->textField()), content);
      numberBrightness = testsupport::meanBrightness(testsupport::renderWidget(content), numberBox);
      g_signal_emit_by_name(widget(card->payButton()), "clicked");
    }
    auto cover = screen->impl().loadingView();
    GtkWidget* spinner = nullptr;
    ASSERT_TRUE(runUntil([&] { return (spinner = testsupport::shownSpinner(cover)) != nullptr; })) << "no cover came (results: " << completions << " " << checkoutError_ << ")";
    ASSERT_TRUE(platform::waitForPaintedFrame(GtkDisplay::shared().windowFor(*screen), 5000ms));
    GtkWidget* content = widget(screen->view());
    EXPECT_TRUE(testsupport::liesOver(widget(cover), spinner, content));
    if (c.paying) {
      EXPECT_TRUE(gtk_widget_get_mapped(widget(card->numberField()->textField())));
      auto under = testsupport::boundsIn(widget(card->numberField()->textField()), content);
      EXPECT_LT(testsupport::meanBrightness(testsupport::renderWidget(content), under), numberBrightness * 0.7)
          << "the Card Number box is not dimmed (" << numberBrightness << " before)";
    }
    EXPECT_TRUE(screen->impl().viewModel()->isLoading()) << "the answer came before the checks";
    // Let go, the lists come, or the payment ends and the host hears of it (which this test's count must outlive).
    held.release();
    EXPECT_TRUE(runUntil([&] { return c.paying ? completions > 0 : !screen->impl().viewModel()->isLoading(); }, 60s));
  }
}

}  // namespace
}  // namespace pelora
