// A table of thousands of rows drawn on the display: widgets only for the rows on the page, the table's own cells
// reused as rows come and go, and a person's scroll, the kit's scroll, a click and a reload all reaching the rows the
// table holds.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>

#include "platform/gtk/GtkDisplay.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"
#include "tests/gtk/GtkTestSupport.h"
#include "tests/gtk/PersonAtKeyboard.h"  // last: X11 macros

namespace pelora::platform {
namespace {

using testsupport::runUntil;
using namespace std::chrono_literals;

class ManyRows : public TableViewDataSource, public TableViewDelegate {
 public:
  int numberOfSections(TableView&) override { return 2; }
  int numberOfRows(TableView&, int section) override { return section == 0 ? 3 : offered; }
  std::shared_ptr<TableViewCell> cellForRow(TableView& table, IndexPath ip) override {
    ++asked;
    auto cell = table.dequeueReusableCell("row", ip);
    cell->textLabel()->setText("row " + std::to_string(ip.section) + "." + std::to_string(ip.row));
    return cell;
  }
  std::optional<std::string> titleForHeader(TableView&, int section) override {
    return section == 0 ? "Saved" : "Offered";
  }
  void didSelectRow(TableView&, IndexPath ip) override { chosen.push_back(ip); }
  std::optional<IndexPath> indexPathForPreferredFocusedView(TableView&) override { return preferred; }

  int offered = 5000;
  std::optional<IndexPath> preferred;
  int asked = 0;
  std::vector<IndexPath> chosen;
};

class TableOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    PELORA_REQUIRE_GTK();
    screen = std::make_shared<ViewController>();
    table = std::make_shared<TableView>();
    table->registerCell("row", [this] {
      ++made;
      return std::make_shared<TableViewCell>();
    });
    table->setDataSource(rows);
    table->setDelegate(rows);
    screen->view()->addSubview(table);
    window = showInGtkWindow(screen, "rows");
    // GTK lays the window out, and the list its rows on the page.
    ASSERT_TRUE(scrolled());
    ASSERT_TRUE(runUntil([&] {
      double page = gtk_adjustment_get_page_size(adjustment());
      return page > 0 && gtk_adjustment_get_upper(adjustment()) > 5000 * 10 &&
             gtk_widget_get_height(GTK_WIDGET(list())) >= page;
    }));
    settle();
  }
  void TearDown() override { window.reset(); }

  // Lets GTK draw a few frames.
  static void settle() { runUntil([] { return false; }, 300ms); }

  GtkWidget* scrolled() { return GtkDisplay::shared().widgetFor(*table); }
  GtkAdjustment* adjustment() { return gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled())); }
  GtkListBox* list() {
    return GTK_LIST_BOX(testsupport::findWidget(scrolled(), [](GtkWidget* w) { return GTK_IS_LIST_BOX(w); }));
  }
  int listRows() {
    int n = 0;
    while (gtk_list_box_get_row_at_index(list(), n)) ++n;
    return n;
  }
  bool shows(IndexPath ip) {
    auto paths = table->indexPathsForVisibleRows();
    return std::find(paths.begin(), paths.end(), ip) != paths.end();
  }
  // The list row drawing the row at `ip`.
  GtkListBoxRow* listRowOf(IndexPath ip) {
    auto cell = table->cellForRow(ip);
    GtkWidget* w = cell ? GtkDisplay::shared().widgetFor(*cell) : nullptr;
    return w && GTK_IS_LIST_BOX_ROW(gtk_widget_get_parent(w)) ? GTK_LIST_BOX_ROW(gtk_widget_get_parent(w)) : nullptr;
  }

  std::shared_ptr<ManyRows> rows = std::make_shared<ManyRows>();
  std::shared_ptr<TableView> table;
  std::shared_ptr<ViewController> screen;
  std::shared_ptr<GtkWindowHandle> window;
  int made = 0;
};

TEST_F(TableOnScreen, OnlyTheRowsOnThePageHaveWidgetsAndCells) {
  ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(scrolled()));
  EXPECT_TRUE(shows({0, 0}));
  EXPECT_FALSE(shows({1, 4999}));
  int firstPage = listRows();
  EXPECT_GT(firstPage, 5);
  EXPECT_LT(firstPage, 100);
  EXPECT_EQ(table->visibleCells().size() + 2, static_cast<size_t>(listRows())) << "the rows and both headers";
  EXPECT_LT(rows->asked, 100);

  // A person scrolls down page by page, then to the end: the rows come and go, their cells reused. Eight pages
  // without reuse would make eight pages of cells; with it, about one page does (two allow for the frames where GTK
  // still lays out rows at their estimated heights, which a loaded machine draws out).
  int largestPage = firstPage;
  for (int page = 1; page <= 8; ++page) {
    gtk_adjustment_set_value(adjustment(), page * gtk_adjustment_get_page_size(adjustment()));
    settle();
    largestPage = std::max(largestPage, listRows());
  }
  EXPECT_FALSE(shows({0, 0}));
  gtk_adjustment_set_value(adjustment(), gtk_adjustment_get_upper(adjustment()) - gtk_adjustment_get_page_size(adjustment()));
  ASSERT_TRUE(runUntil([&] { return shows({1, 4999}); }));
  settle();
  EXPECT_TRUE(shows({1, 4999}));
  EXPECT_LT(listRows(), 100);
  largestPage = std::max(largestPage, listRows());
  EXPECT_LE(made, 2 * largestPage + 10) << "cells made instead of reused: a page of them does";
  EXPECT_LT(rows->asked, 1000) << "rows asked for that were never shown";
  EXPECT_GT(table->contentOffset().y, 0) << "the table's offset follows the list";

  // A click on the last row is the table's tap.
  GtkListBoxRow* last = listRowOf({1, 4999});
  ASSERT_TRUE(last);
  g_signal_emit_by_name(list(), "row-activated", last);
  ASSERT_EQ(rows->chosen, (std::vector<IndexPath>{{1, 4999}}));
  GtkDisplay::shared().sync();
  EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(listRowOf({1, 4999})), "pelora-selected-row"));
}

TEST_F(TableOnScreen, TheKitsScrollAndReloadMoveTheList) {
  // The kit scrolls to a row far down: the list follows and shows it.
  ASSERT_TRUE(table->scrollToRow({1, 2500}, TableView::ScrollPosition::top));
  ASSERT_TRUE(runUntil([&] { return shows({1, 2500}); }));
  EXPECT_FALSE(shows({0, 0}));
  EXPECT_GT(gtk_adjustment_get_value(adjustment()), 0);
  EXPECT_TRUE(UIDriver::tapRow(table, {1, 2500}));
  EXPECT_EQ(rows->chosen, (std::vector<IndexPath>{{1, 2500}}));

  // And back to the top.
  EXPECT_TRUE(UIDriver::scroll(table, {0, 0}));
  ASSERT_TRUE(runUntil([&] { return shows({0, 0}); }));
  EXPECT_EQ(gtk_adjustment_get_value(adjustment()), 0);

  // A reload to a short list: every row shows, none of the old ones stays.
  rows->offered = 2;
  table->reloadData();
  ASSERT_TRUE(runUntil([&] { return shows({1, 1}); }));
  settle();
  EXPECT_EQ(table->indexPathsForVisibleRows(), (std::vector<IndexPath>{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}}));
  EXPECT_EQ(listRows(), 7);
}

// A person scrolls the list so that a row's top edge lies at the top of its page: once the rows scrolled past are
// gone (a spacer above the list holds their place, at the heights they were drawn at), that row still starts there,
// near the list's top and thousands of rows down.
TEST_F(TableOnScreen, ARowScrolledToThePageTopStaysThere) {
  for (IndexPath ip : {IndexPath{1, 12}, IndexPath{1, 40}, IndexPath{1, 3000}}) {
    SCOPED_TRACE("row 1." + std::to_string(ip.row));
    // Near it first, so that it is made; then exactly to its top, as a person's scroll bar does.
    ASSERT_TRUE(table->scrollToRow(ip, TableView::ScrollPosition::middle));
    ASSERT_TRUE(runUntil([&] { return listRowOf(ip) != nullptr; }));
    settle();
    graphene_rect_t bounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(listRowOf(ip)), scrolled(), &bounds));
    gtk_adjustment_set_value(adjustment(), gtk_adjustment_get_value(adjustment()) + bounds.origin.y);
    settle();
    GtkListBoxRow* row = listRowOf(ip);
    ASSERT_TRUE(row);
    ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(row), scrolled(), &bounds));
    EXPECT_NEAR(bounds.origin.y, 0, 0.5) << "the row moved under the person's scroll";
  }
}

// A button above a list of thousands of rows whose delegate has the keyboard enter it on one row (an open form, say):
// Tab from the button, at the keyboard, comes to that row however far down the list it lies, and the row is then
// drawn on the page. A row a page below the list's top, and one thousands of rows down.
TEST(TableOnScreenAtTheKeyboard, TabEntersOnTheDelegatesRowWhereverItLies) {
  PELORA_REQUIRE_GTK();
  testsupport::PersonAtKeyboard person;
  if (!person.ready()) GTEST_SKIP() << "no X connection for XTest";
  for (IndexPath preferred : {IndexPath{1, 30}, IndexPath{1, 4000}}) {
    SCOPED_TRACE("row 1." + std::to_string(preferred.row));
    auto rows = std::make_shared<ManyRows>();
    rows->preferred = preferred;
    auto screen = std::make_shared<ViewController>();
    auto above = Button::make();
    above->setTitle(std::string("Above"));
    auto table = std::make_shared<TableView>();
    table->registerCell("row", [] { return std::make_shared<TableViewCell>(); });
    table->setDataSource(rows);
    table->setDelegate(rows);
    screen->view()->addSubview(above);
    screen->view()->addSubview(table);
    auto window = showInGtkWindow(screen, "rows");
    GtkWidget* button = nullptr;
    ASSERT_TRUE(runUntil([&] {
      button = GtkDisplay::shared().widgetFor(*above);
      GtkWidget* list = GtkDisplay::shared().widgetFor(*table);
      return button && list && gtk_widget_get_mapped(button) && gtk_widget_get_height(list) > 100;
    }));
    runUntil([] { return false; }, 300ms);
    auto* root = GTK_WINDOW(gtk_widget_get_root(button));
    ASSERT_TRUE(person.focus(root));
    ASSERT_TRUE(gtk_widget_grab_focus(button));
    EXPECT_FALSE(table->cellForRow(preferred) && preferred.row > 1000) << "a row thousands down made at the top";

    GtkWidget* row = nullptr;
    auto onRow = [&](GtkWidget* focus) {
      auto cell = table->cellForRow(preferred);
      GtkWidget* w = cell ? GtkDisplay::shared().widgetFor(*cell) : nullptr;
      row = w ? gtk_widget_get_ancestor(w, GTK_TYPE_LIST_BOX_ROW) : nullptr;
      return focus && row && (focus == row || gtk_widget_is_ancestor(focus, row));
    };
    std::string trail;
    // The focus may stop on a row standing in for it on the way, and moves on by itself.
    bool reached = false;
    for (int press = 0; press < 3 && !reached; ++press) {
      person.tab(root);
      reached = runUntil([&] { return onRow(gtk_root_get_focus(GTK_ROOT(root))); }, 2s);
      trail += testsupport::PersonAtKeyboard::describe(gtk_root_get_focus(GTK_ROOT(root))) + " > ";
    }
    ASSERT_TRUE(reached) << "Tab never came to the row; it stopped on " << trail;
    // On the page: within the list's visible part.
    GtkWidget* scrolled = GtkDisplay::shared().widgetFor(*table);
    EXPECT_TRUE(runUntil(
        [&] {
          graphene_rect_t bounds;
          return row && gtk_widget_compute_bounds(row, scrolled, &bounds) && bounds.origin.y >= -0.5 &&
                 bounds.origin.y + bounds.size.height <= gtk_widget_get_height(scrolled) + 0.5;
        },
        5s))
        << "the row has the focus off the page";
  }
}

}  // namespace
}  // namespace pelora::platform
