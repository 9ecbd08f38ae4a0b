// The checkout on the real display, used from the keyboard and the window's own controls as a person does: key
// presses and the pointer's drags go through the X server (XTest), a window is closed as a window manager closes it.
// The sandbox records what reached the gateway.
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "PeloraLinquoSDK/payment-ui/BaseTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/CardTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardTextField.h"
#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"
#include "platform/gtk/GtkDisplay.h"
#include "platform/testing/PlatformTesting.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "tests/support/HostileLists.h"
#include "tests/gtk/KitAtTheKeyboard.h"  // last, with the next: X11 macros
#include "tests/gtk/ListScrollBar.h"

namespace pelora {
namespace {

using platform::GtkDisplay;
using testsupport::runUntil;
using namespace std::chrono_literals;

class CheckoutFromTheKeyboard : public testsupport::KitAtTheKeyboard {
 protected:

  std::string newUser() { return "gtk-checkout-" + std::to_string(++serial_); }

  // The new-card row, which the checkout shows open, once its number box is drawn.
  std::shared_ptr<CardTableViewCell> newCardRow(const std::shared_ptr<CheckoutViewController>& screen,
                                                std::chrono::milliseconds budget = std::chrono::seconds(60)) {
    auto table = screen->impl().tableView();
    std::shared_ptr<CardTableViewCell> cell;
    bool drawn = runUntil([&] {
      const auto& sections = screen->impl().tableViewHandler()->sections;
      for (int s = 0; s < static_cast<int>(sections.size()); ++s)
        for (int r = 0; r < static_cast<int>(sections[s].items.size()); ++r)
          if (sections[s].items[r].itemType == ItemType::card)
            cell = std::dynamic_pointer_cast<CardTableViewCell>(table->cellForRow({s, r}));
      GtkWidget* number = cell ? widget(cell->numberField()) : nullptr;
      return number && gtk_widget_get_mapped(number);
    }, budget);
    return drawn ? cell : nullptr;
  }

  // The checkout of a new user, with its new-card row drawn.
  bool openWithNewCard(int* completions) {
    checkout_ = openCheckout(newUser(), completions);
    card_ = checkout_ ? newCardRow(checkout_) : nullptr;
    if (!card_) return false;
    checkoutWindow_ = GtkDisplay::shared().windowFor(*checkout_);
    number_ = widget(card_->numberField());
    return checkoutWindow_ && number_;
  }

  // Gives the window the keyboard with nothing focused (the window's start), then presses Tab until the focus is in
  // `box`.
  bool tabFromTheStart(GtkWindow* window, GtkWidget* box, int* presses, std::string* trail,
                       std::vector<GtkWidget*>* stops = nullptr) {
    if (!person_.focus(window)) return false;
    gtk_root_set_focus(GTK_ROOT(window), nullptr);
    return person_.tabTo(window, inside(box), 30, presses, trail, stops);
  }

  static std::function<bool(GtkWidget*)> inside(GtkWidget* box) {
    return [box](GtkWidget* w) { return w == box || gtk_widget_is_ancestor(w, box); };
  }

  static GtkAdjustment* scrolling(const std::shared_ptr<platform::View>& table) {
    GtkWidget* list = widget(table);
    return list && GTK_IS_SCROLLED_WINDOW(list) ? gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(list))
                                                 : nullptr;
  }

  std::shared_ptr<CheckoutViewController> checkout_;
  std::shared_ptr<CardTableViewCell> card_;
  GtkWindow* checkoutWindow_ = nullptr;
  GtkWidget* number_ = nullptr;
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
  GtkWindow* dialog = presentedAlertWindow(screen, &alert);
  ASSERT_TRUE(dialog);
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

// From the window's start, Tab reaches the new card's number box in a few presses: the focus stops on controls and on
// rows a person opens, never on a section's heading, nor on a row holding fields (the fields are the stops). Shift+Tab
// goes back over the same stops.
TEST_F(CheckoutFromTheKeyboard, TabReachesTheCardNumberInAFewPressesAndShiftTabGoesBack) {
  int completions = 0;
  ASSERT_TRUE(openWithNewCard(&completions));
  GtkWindow* window = checkoutWindow_;
  int presses = 0;
  std::string trail;
  std::vector<GtkWidget*> stops;
  bool reached = tabFromTheStart(window, number_, &presses, &trail, &stops);
  RecordProperty("TabsToTheCardNumber", presses);
  ASSERT_TRUE(reached) << "Tab never reached the card number: " << trail;
  EXPECT_LE(presses, 6) << trail;
  for (GtkWidget* stop : stops) {
    GtkWidget* row = gtk_widget_get_ancestor(stop, GTK_TYPE_LIST_BOX_ROW);
    if (row == stop) {
      EXPECT_TRUE(gtk_list_box_row_get_activatable(GTK_LIST_BOX_ROW(row))) << "a row nothing opens is a stop: " << trail;
    } else if (row) {
      EXPECT_FALSE(gtk_widget_get_focusable(row)) << "a row is a stop before the control in it: " << trail;
    }
  }

  for (size_t i = stops.size() - 1; i-- > 0;)
    ASSERT_EQ(person_.tab(window, true), stops[i]) << "Shift+Tab left the way back at stop " << i + 1 << " of " << trail;
}

// Every control Tab lands on in the list is brought onto the page, down to Pay below the card form and back up to the
// card number: a person sees what the keys act on.
TEST_F(CheckoutFromTheKeyboard, TabScrollsTheControlItLandsOnIntoView) {
  int completions = 0;
  ASSERT_TRUE(openWithNewCard(&completions));
  GtkWidget* pay = widget(card_->payButton());
  ASSERT_TRUE(pay);
  GtkWidget* scroller = gtk_widget_get_ancestor(pay, GTK_TYPE_SCROLLED_WINDOW);
  ASSERT_TRUE(scroller);
  auto onThePage = [&](GtkWidget* w) {
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(w, scroller, &bounds)) return false;
    return bounds.origin.y >= -0.5 && bounds.origin.y + bounds.size.height <= gtk_widget_get_height(scroller) + 0.5;
  };
  std::string trail;
  int presses = 0;
  ASSERT_TRUE(tabFromTheStart(checkoutWindow_, number_, &presses, &trail)) << trail;
  ASSERT_TRUE(person_.tabTo(checkoutWindow_, inside(pay), 12, &presses, &trail)) << "Tab never reached Pay: " << trail;
  EXPECT_TRUE(runUntil([&] { return onThePage(pay); }, 5s)) << "Pay has the focus off the page";
  GtkWidget* numberBox = gtk_root_get_focus(GTK_ROOT(checkoutWindow_));
  for (int i = 0; i < 12 && !(numberBox && gtk_widget_is_ancestor(numberBox, number_)); ++i) {
    numberBox = person_.tab(checkoutWindow_, true);
  }
  ASSERT_TRUE(numberBox && gtk_widget_is_ancestor(numberBox, number_)) << "Shift+Tab never came back to the number";
  EXPECT_TRUE(runUntil([&] { return onThePage(numberBox); }, 5s)) << "the card number has the focus off the page";
}

// The rows are one group: Up and Down move between them from wherever the focus is in the list, a row with nothing
// but a button is a stop itself (Enter opens it), and Tab comes back into the list on the row last used.
TEST_F(CheckoutFromTheKeyboard, UpAndDownMoveBetweenTheRowsAndTabComesBackToTheLastOne) {
  int completions = 0;
  ASSERT_TRUE(openWithNewCard(&completions));
  GtkWindow* window = checkoutWindow_;
  auto card = card_;
  GtkWidget* number = number_;
  std::string trail;
  ASSERT_TRUE(tabFromTheStart(window, number, nullptr, &trail)) << trail;
  GtkWidget* cardRow = gtk_widget_get_ancestor(number, GTK_TYPE_LIST_BOX_ROW);

  // Up: the saved method above the new card, itself the stop.
  person_.press(XK_Up);
  ASSERT_TRUE(runUntil([&] { return GTK_IS_LIST_BOX_ROW(gtk_root_get_focus(GTK_ROOT(window))); }));
  GtkWidget* saved = gtk_root_get_focus(GTK_ROOT(window));
  int savedIndex = gtk_list_box_row_get_index(GTK_LIST_BOX_ROW(saved));
  EXPECT_NE(saved, cardRow);
  // Tab goes into its button, then out of the list (back to the window's start); Tab comes back to the same row.
  GtkWidget* button = person_.tab(window);
  EXPECT_TRUE(button && gtk_widget_is_ancestor(button, saved)) << testsupport::PersonAtKeyboard::describe(button);
  GtkWidget* out = person_.tab(window);
  EXPECT_FALSE(out && gtk_widget_get_ancestor(out, GTK_TYPE_LIST_BOX)) << testsupport::PersonAtKeyboard::describe(out);
  EXPECT_EQ(person_.tab(window), saved);
  // Down: back to the new card's row, entered at its first field.
  person_.press(XK_Down);
  ASSERT_TRUE(runUntil([&] {
    GtkWidget* f = gtk_root_get_focus(GTK_ROOT(window));
    return f && f != saved && gtk_widget_is_ancestor(f, cardRow);
  }));
  EXPECT_TRUE(inside(widget(card->holderNameField()))(gtk_root_get_focus(GTK_ROOT(window))));
  // Up, then Enter: the saved method opens, as a click on it does.
  person_.press(XK_Up);
  ASSERT_TRUE(runUntil([&] { return gtk_root_get_focus(GTK_ROOT(window)) == saved; }));
  person_.press(XK_Return);
  ASSERT_TRUE(runUntil([&] { return !card->expandedContainer()->isEffectivelyVisible(); }))
      << "Enter on the saved method did not open it (the new card stayed open)";
  // The rows it remade keep the keyboard on the method just opened.
  EXPECT_TRUE(runUntil([&] {
    GtkWidget* f = gtk_root_get_focus(GTK_ROOT(window));
    GtkWidget* row = f ? gtk_widget_get_ancestor(f, GTK_TYPE_LIST_BOX_ROW) : nullptr;
    return row && gtk_list_box_row_get_index(GTK_LIST_BOX_ROW(row)) == savedIndex;
  })) << "the focus left the opened method for " << testsupport::PersonAtKeyboard::describe(gtk_root_get_focus(GTK_ROOT(window)));
  EXPECT_EQ(completions, 0);
}

// Each section heading is read by its text and is no Tab stop; a heading with nothing to read is left out of what
// assistive tools read.
TEST_F(CheckoutFromTheKeyboard, SectionHeadingsAreNamedByTheirTextAndAreNoStops) {
  int completions = 0;
  auto screen = openCheckout(newUser(), &completions);
  ASSERT_TRUE(screen);
  auto table = screen->impl().tableView();
  const auto& sections = screen->impl().tableViewHandler()->sections;
  ASSERT_GE(sections.size(), 2u);
  bool untitled = false;
  for (int s = 0; s < static_cast<int>(sections.size()); ++s) {
    SCOPED_TRACE(sections[s].title);
    GtkWidget* heading = widget(table->headerView(s));
    GtkWidget* row = heading ? gtk_widget_get_parent(heading) : nullptr;
    ASSERT_TRUE(row && GTK_IS_LIST_BOX_ROW(row));
    EXPECT_FALSE(gtk_widget_get_focusable(row));
    if (sections[s].title.empty()) {
      untitled = true;
      EXPECT_TRUE(gtk_test_accessible_has_state(GTK_ACCESSIBLE(row), GTK_ACCESSIBLE_STATE_HIDDEN));
      EXPECT_FALSE(gtk_test_accessible_has_property(GTK_ACCESSIBLE(row), GTK_ACCESSIBLE_PROPERTY_LABEL));
    } else {
      char* wrong = gtk_test_accessible_check_property(GTK_ACCESSIBLE(row), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                                       sections[s].title.c_str());
      EXPECT_FALSE(wrong) << "named " << (wrong ? wrong : "");
      g_free(wrong);
    }
  }
  EXPECT_TRUE(untitled) << "the wallet's section, which has no heading text, was not shown";
}

// The table makes widgets only for the rows near the page, and remakes its list as rows come and go. With a long list
// of saved cards above the new-card row: a field of that row keeps the focus through a scroll to the top (which takes
// its row off the page and brings every row above it in) and back, and through the redraws its own typing causes;
// every key lands in it.
TEST_F(CheckoutFromTheKeyboard, TheFocusedFieldKeepsTheFocusWhileTheRowsAreRemade) {
  struct LongList {
    explicit LongList(sandbox::Sandbox& s) : sandbox(s) {
      sandbox.setGatewayOverride("clientGetUserUPOs.do", {200, testsupport::savedMethodsAnswer(40)});
    }
    ~LongList() { sandbox.clearGatewayOverrides(); }
    sandbox::Sandbox& sandbox;
  } longList(*sandbox_);
  int completions = 0;
  auto screen = openCheckout(newUser(), &completions);
  ASSERT_TRUE(screen);
  auto table = screen->impl().tableView();
  GtkAdjustment* adjustment = scrolling(table);
  ASSERT_TRUE(adjustment);
  auto firstShown = [&] {
    auto shown = table->indexPathsForVisibleRows();
    return shown.empty() ? platform::IndexPath{-1, -1} : *std::min_element(shown.begin(), shown.end());
  };
  // Scrolls the list (as a person's wheel does) until `done`.
  auto scrollUntil = [&](bool toEnd, const std::function<bool()>& done) {
    return runUntil([&] {
      double end = gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment);
      double want = toEnd ? end : 0;
      if (std::abs(gtk_adjustment_get_value(adjustment) - want) > 0.5) gtk_adjustment_set_value(adjustment, want);
      return done();
    });
  };
  const auto top = firstShown();
  std::shared_ptr<CardTableViewCell> card;
  ASSERT_TRUE(scrollUntil(true, [&] { return (card = newCardRow(screen, std::chrono::milliseconds(1))) != nullptr; }))
      << "the new-card row never came on screen";
  GtkWindow* window = GtkDisplay::shared().windowFor(*screen);
  std::string trail;
  ASSERT_TRUE(tabFromTheStart(window, widget(card->numberField()), nullptr, &trail)) << trail;
  GtkWidget* focused = gtk_root_get_focus(GTK_ROOT(window));
  // Held, so a lost focus fails the comparisons below rather than reading a freed widget.
  g_object_ref(focused);
  auto focusedNow = [&] { return gtk_root_get_focus(GTK_ROOT(window)); };

  ASSERT_TRUE(scrollUntil(false, [&] { return firstShown() == top; })) << "the rows above never came back";
  GtkDisplay::shared().sync();
  EXPECT_EQ(focusedNow(), focused) << "the scroll up took the focus from the card number";
  ASSERT_TRUE(scrollUntil(true, [&] { return firstShown() != top; })) << "the rows above never left";
  GtkDisplay::shared().sync();
  EXPECT_EQ(focusedNow(), focused) << "the scroll back down took the focus from the card number";

  person_.type("4242424242424242");
  auto text = [&] { return std::string(card->numberField()->textField()->text()); };
  EXPECT_TRUE(runUntil([&] { return text() == "4242 4242 4242 4242"; })) << "the box holds '" << text() << "'";
  EXPECT_EQ(focusedNow(), focused) << "typing the number took the focus";
  g_object_unref(focused);
  EXPECT_EQ(completions, 0);
}

// The list's scroll bar dragged by its slider fast (ten moves 80 ms apart) past the end of its track and let go shows
// the list's end, its last row drawn at the page's bottom; past the track's top, the list's top with its first
// heading; the slider rests at that end of its track. Again and again, the focus in the list (Tab brought the person
// there), with a thousand saved cards above the other methods (each move lands among rows never made, far from the
// row holding the focus), and with two hundred.
TEST_F(CheckoutFromTheKeyboard, TheScrollBarDraggedFastPastAnEndShowsThatEnd) {
  constexpr int overshootPx = 40;
  struct Case {
    int saved, rounds;
  } cases[] = {{200, 3}, {1000, 6}};
  for (const auto& [saved, rounds] : cases) {
    SCOPED_TRACE(std::to_string(saved) + " saved cards");
    if (saved != cases[0].saved) {
      TearDown();
      SetUp();
    }
    sandbox_->setGatewayOverride("clientGetUserUPOs.do", {200, testsupport::savedMethodsAnswer(saved)});
    int completions = 0;
    auto screen = openCheckout(newUser(), &completions);
    sandbox_->clearGatewayOverrides();
    ASSERT_TRUE(screen);
    auto table = screen->impl().tableView();
    int longest = 0;
    for (int s = 0; s < table->numberOfSections(); ++s) longest = std::max(longest, table->numberOfRows(s));
    ASSERT_EQ(longest, saved) << "the saved cards are not in the list";
    GtkWindow* window = GtkDisplay::shared().windowFor(*screen);
    testsupport::ListScrollBar bar(person_, window, table);
    ASSERT_TRUE(bar.ready());
    GtkWidget* scrolled = bar.scrolled();
    GtkAdjustment* adjustment = bar.adjustment();
    ASSERT_TRUE(person_.focus(window));  // on top: the pointer's events go to it
    int lastSection = table->numberOfSections() - 1;
    const platform::IndexPath lastPath{lastSection, table->numberOfRows(lastSection) - 1};

    // The list row drawing `view`, when it is made and drawn.
    auto drawnRow = [&](const std::shared_ptr<platform::View>& view) -> GtkWidget* {
      GtkWidget* w = view ? widget(view) : nullptr;
      GtkWidget* row = w ? gtk_widget_get_ancestor(w, GTK_TYPE_LIST_BOX_ROW) : nullptr;
      return row && gtk_widget_get_mapped(row) ? row : nullptr;
    };
    // The top and bottom edges of `w` on the page.
    auto onPage = [&](GtkWidget* w) {
      graphene_rect_t bounds{};
      if (!w || !gtk_widget_compute_bounds(w, scrolled, &bounds)) return std::pair<double, double>{-1e9, -1e9};
      return std::pair<double, double>{bounds.origin.y, bounds.origin.y + bounds.size.height};
    };
    auto state = [&] { return bar.state(); };

    for (int round = 1; round <= rounds; ++round) {
      for (bool toEnd : {true, false}) {
        SCOPED_TRACE(std::string(toEnd ? "past the end" : "past the top") + ", round " + std::to_string(round));
        if (GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window)); !focus || !inside(scrolled)(focus)) {
          std::string trail;
          ASSERT_TRUE(person_.tabTo(window, inside(scrolled), 30, nullptr, &trail))
              << "Tab never entered the list: " << trail;
          ASSERT_TRUE(bar.stillness()) << "the list never came to rest after Tab; " << state();
        }
        std::string dragged = bar.dragPastAnEnd(toEnd, overshootPx);
        ASSERT_TRUE(dragged.empty()) << dragged;

        double page = gtk_adjustment_get_page_size(adjustment);
        auto [sliderFromTop, sliderFromEnd] = bar.sliderGaps();
        if (toEnd) {
          EXPECT_NEAR(gtk_adjustment_get_value(adjustment), gtk_adjustment_get_upper(adjustment) - page, 1) << state();
          GtkWidget* last = drawnRow(table->cellForRow(lastPath));
          EXPECT_TRUE(last) << "the last row is not drawn; " << state();
          auto [top, bottom] = onPage(last);
          EXPECT_LE(bottom, page + 0.5) << "the last row runs past the page; " << state();
          EXPECT_GE(bottom, page - 8) << "the last row stops short of the page's bottom; " << state();
          EXPECT_LE(sliderFromEnd, 4) << state();
        } else {
          EXPECT_NEAR(gtk_adjustment_get_value(adjustment), gtk_adjustment_get_lower(adjustment), 1) << state();
          GtkWidget* heading = drawnRow(table->headerView(0));
          EXPECT_TRUE(heading) << "the first heading is not drawn; " << state();
          auto [top, bottom] = onPage(heading);
          EXPECT_GE(top, -0.5) << "the first heading starts above the page; " << state();
          EXPECT_LE(top, 8) << "the first heading is not at the page's top; " << state();
          EXPECT_LE(sliderFromTop, 4) << state();
        }
      }
    }
    EXPECT_EQ(completions, 0);
  }
}

}  // namespace
}  // namespace pelora
