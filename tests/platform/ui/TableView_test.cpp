#include <gtest/gtest.h>

#include <cmath>

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIDriver.h"
#include "platform/testing/PlatformTesting.h"

namespace pelora::platform {
namespace {

class CountingCell : public TableViewCell {
 public:
  using TableViewCell::TableViewCell;
  void prepareForReuse() override { ++prepared; }
  int prepared = 0;
  std::string shown;
};

// Two sections: "cards" rows then one "apm" row, built through the table's reuse pool.
class Source : public TableViewDataSource, public TableViewDelegate {
 public:
  int numberOfSections(TableView&) override { return int(rows.size()); }
  int numberOfRows(TableView&, int section) override { return int(rows[size_t(section)].size()); }
  std::shared_ptr<TableViewCell> cellForRow(TableView& table, IndexPath ip) override {
    ++cellRequests;
    auto cell = std::static_pointer_cast<CountingCell>(
        table.dequeueReusableCell(ip.section == 0 ? "card" : "apm", ip));
    cell->shown = rows[size_t(ip.section)][size_t(ip.row)];
    return cell;
  }
  std::optional<std::string> titleForHeader(TableView&, int section) override {
    return section == 0 ? std::optional<std::string>("Saved cards") : std::nullopt;
  }
  void willDisplayHeaderView(TableView&, View& view, int section) override { headersShown.push_back(section); }
  std::optional<IndexPath> willSelectRow(TableView&, IndexPath ip) override {
    if (ip.section == 1) return std::nullopt;  // not selectable
    return ip;
  }
  void didSelectRow(TableView&, IndexPath ip) override { selected.push_back(ip); }
  void didDeselectRow(TableView&, IndexPath ip) override { deselected.push_back(ip); }

  std::vector<std::vector<std::string>> rows{{"visa", "amex", "mc"}, {"paypal"}};
  int cellRequests = 0;
  std::vector<int> headersShown;
  std::vector<IndexPath> selected, deselected;
};

class TableViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetMainQueueForTesting();
    table = std::make_shared<TableView>(TableView::Style::grouped);
    source = std::make_shared<Source>();
    for (const char* id : {"card", "apm"}) {
      table->registerCell(id, [this, id] {
        ++made;
        return std::make_shared<CountingCell>(TableViewCell::CellStyle::defaultStyle, id);
      });
    }
    table->setDataSource(source);
    table->setDelegate(source);
  }
  std::shared_ptr<CountingCell> cell(int s, int r) {
    return std::static_pointer_cast<CountingCell>(table->cellForRow({s, r}));
  }

  std::shared_ptr<TableView> table;
  std::shared_ptr<Source> source;
  int made = 0;
};

TEST_F(TableViewTest, ReloadReusesCellsInsteadOfMakingNewOnes) {
  EXPECT_EQ(table->numberOfRows(0), 3);  // the first look loads the data
  EXPECT_EQ(made, 4);
  auto first = table->visibleCells();
  EXPECT_EQ(cell(0, 1)->shown, "amex");
  EXPECT_EQ(cell(0, 1)->superview(), table);

  source->rows[0] = {"mc", "visa"};
  table->reloadData();
  EXPECT_EQ(made, 4);  // nothing new: two card cells reused, one left in the pool
  EXPECT_EQ(table->reusePoolSize("card"), 1u);
  EXPECT_EQ(cell(0, 0)->shown, "mc");
  EXPECT_EQ(cell(0, 0)->prepared, 1);
  EXPECT_EQ(cell(0, 0)->reuseCount(), 1);
  // The pooled cell is out of the tree.
  int inTree = 0;
  for (auto& c : first) inTree += c->superview() == table ? 1 : 0;
  EXPECT_EQ(inTree, 3);

  source->rows[0] = {"a", "b", "c", "d"};
  table->reloadData();
  EXPECT_EQ(made, 5);  // the pool gave three, one had to be made
  EXPECT_EQ(table->reusePoolSize("card"), 0u);
}

TEST_F(TableViewTest, UnregisteredIdentifierIsAnError) {
  EXPECT_THROW(table->dequeueReusableCell("nope", {0, 0}), std::invalid_argument);
}

TEST_F(TableViewTest, BatchReloadOfRowsAndItsCompletion) {
  table->reloadData();
  int requests = source->cellRequests;
  bool done = false;
  table->performBatchUpdates(
      [&] {
        source->rows[0][2] = "discover";
        table->reloadRows({{0, 2}, {5, 5}});
        EXPECT_EQ(source->cellRequests, requests);  // applied after the block
      },
      [&](bool finished) { done = finished; });
  EXPECT_EQ(source->cellRequests, requests + 1);
  EXPECT_EQ(cell(0, 2)->shown, "discover");
  EXPECT_FALSE(done);  // later, on the main queue
  MainQueue::shared().runUntilIdle();
  EXPECT_TRUE(done);
}

TEST_F(TableViewTest, HeadersFromTitlesAndTheDelegateHook) {
  auto header = std::dynamic_pointer_cast<TableViewHeaderFooterView>(table->headerView(0));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->textLabel()->text(), "Saved cards");
  EXPECT_EQ(table->headerView(1), nullptr);
  EXPECT_EQ(source->headersShown, std::vector<int>{0});
}

TEST_F(TableViewTest, TapsGoThroughWillSelect) {
  EXPECT_TRUE(UIDriver::tapRow(table, {0, 1}));
  EXPECT_FALSE(UIDriver::tapRow(table, {1, 0}));  // the delegate refuses
  EXPECT_FALSE(UIDriver::tapRow(table, {0, 9}));
  EXPECT_TRUE(UIDriver::tapRow(table, {0, 2}));
  ASSERT_EQ(source->selected.size(), 2u);
  EXPECT_EQ(source->selected[1], (IndexPath{0, 2}));
  EXPECT_EQ(source->deselected, std::vector<IndexPath>{(IndexPath{0, 1})});
  EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 2}));
  EXPECT_TRUE(cell(0, 2)->isSelected());
  EXPECT_FALSE(cell(0, 1)->isSelected());
  table->setAllowsSelection(false);
  EXPECT_FALSE(UIDriver::tapRow(table, {0, 0}));
}

TEST_F(TableViewTest, IndexPathForCell) {
  auto c = cell(0, 1);
  EXPECT_EQ(table->indexPathForCell(*c), (IndexPath{0, 1}));
  CountingCell stray;
  EXPECT_FALSE(table->indexPathForCell(stray));
}

// A list far longer than the screen: the table asks for the rows on screen only and reuses their cells as it
// scrolls, however long the list.
class LongTableTest : public TableViewTest {
 protected:
  void SetUp() override {
    TableViewTest::SetUp();
    source->rows[0].clear();
    for (int i = 0; i < 6146; ++i) source->rows[0].push_back("method " + std::to_string(i));
    source->rows[1] = {"last"};
    table->setFrame(Rect(0, 0, 375, 440));
    table->setRowHeight(44);
    table->setSectionHeaderHeight(28);
  }
  std::vector<int> visibleRows(int section) {
    std::vector<int> rows;
    for (auto ip : table->indexPathsForVisibleRows())
      if (ip.section == section) rows.push_back(ip.row);
    return rows;
  }
};

TEST_F(LongTableTest, MakesCellsForTheRowsOnScreenOnly) {
  EXPECT_EQ(table->numberOfRows(0), 6146);
  // Below the 28-point header, nine rows fit and a tenth is cut by the bottom edge: 10 rows on screen.
  EXPECT_EQ(visibleRows(0).size(), 10u);
  EXPECT_EQ(visibleRows(0).front(), 0);
  EXPECT_EQ(source->cellRequests, 10);
  EXPECT_EQ(made, 10);
  EXPECT_EQ(cell(0, 0)->shown, "method 0");
  EXPECT_EQ(cell(0, 0)->frame(), Rect(0, 28, 375, 44));
  EXPECT_EQ(cell(0, 100), nullptr);  // exists, but scrolled away
  EXPECT_EQ(table->rectForRow({0, 100}), Rect(0, 28 + 100 * 44, 375, 44));
  EXPECT_EQ(table->rectForRow({0, 6146}), std::nullopt);
  EXPECT_EQ(table->contentSize().height, 28 + 6146 * 44 + 44);  // the second section has no header
}

TEST_F(LongTableTest, ScrollingReusesTheCellsThatLeftTheScreen) {
  table->reloadData();
  // Scrolled a row at a time through the whole list and back to the top.
  for (double y = 0; y <= table->contentSize().height; y += 44) ASSERT_TRUE(UIDriver::scroll(table, {0, y}));
  EXPECT_EQ(visibleRows(1), std::vector<int>{0});
  EXPECT_EQ(cell(1, 0)->shown, "last");
  EXPECT_EQ(cell(0, 6145)->shown, "method 6145");
  EXPECT_GE(source->cellRequests, 6147);  // every row was asked for once it came on screen
  EXPECT_LE(made, 13);  // a screenful of cells (and one of the other kind) did it all
  UIDriver::scroll(table, {0, 0});
  EXPECT_EQ(cell(0, 3)->shown, "method 3");
  EXPECT_GT(cell(0, 3)->prepared, 0);
  // Every visible cell is in the tree; the pooled ones are out of it.
  for (auto& c : table->visibleCells()) EXPECT_EQ(c->superview(), table);
  EXPECT_GT(table->reusePoolSize("card") + table->reusePoolSize("apm"), 0u);
  // The driver keeps the offset inside the content.
  UIDriver::scroll(table, {0, 1e9});
  EXPECT_EQ(table->contentOffset().y, table->contentSize().height - 440);
  table->setScrollEnabled(false);
  EXPECT_FALSE(UIDriver::scroll(table, {0, 0}));
}

TEST_F(LongTableTest, ScrollToRowPlacesTheRowAsAsked) {
  struct Case {
    TableView::ScrollPosition position;
    double offset;
  } cases[] = {
      {TableView::ScrollPosition::none, 28 + 501 * 44 - 440},  // the least move: the row at the bottom
      {TableView::ScrollPosition::top, 28 + 500 * 44},
      {TableView::ScrollPosition::middle, 28 + 500 * 44 + 22 - 220},
      {TableView::ScrollPosition::bottom, 28 + 501 * 44 - 440},
  };
  for (const auto& c : cases) {
    table->setContentOffset({0, 0});
    ASSERT_TRUE(table->scrollToRow({0, 500}, c.position));
    EXPECT_EQ(table->contentOffset().y, c.offset);
    ASSERT_TRUE(cell(0, 500));
    EXPECT_EQ(cell(0, 500)->shown, "method 500");
  }
  // Already on screen: no move.
  table->scrollToRow({0, 498});
  EXPECT_EQ(table->contentOffset().y, 28 + 501 * 44 - 440);
  EXPECT_FALSE(table->scrollToRow({0, 6146}));
  EXPECT_FALSE(table->scrollToRow({2, 0}));
}

TEST_F(LongTableTest, TapsReachOnlyRowsOnScreenAndTheDriverScrollsFirst) {
  EXPECT_FALSE(table->tapRow({0, 3000}));  // off screen: no finger can reach it
  EXPECT_TRUE(UIDriver::tapRow(table, {0, 3000}));
  EXPECT_EQ(source->selected, std::vector<IndexPath>{(IndexPath{0, 3000})});
  EXPECT_TRUE(cell(0, 3000)->isSelected());
  table->setScrollEnabled(false);
  EXPECT_FALSE(UIDriver::tapRow(table, {0, 10}));
}

TEST_F(LongTableTest, SelectionAndReloadsOfRowsOffScreen) {
  table->selectRow({0, 200});
  EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 200}));
  int requests = source->cellRequests;
  table->reloadRows({{0, 200}, {0, 1}});  // only the row on screen is asked for again
  EXPECT_EQ(source->cellRequests, requests + 1);
  table->scrollToRow({0, 200});
  EXPECT_TRUE(cell(0, 200)->isSelected());  // shows its selection once on screen
  EXPECT_FALSE(cell(0, 199)->isSelected());
  // A shorter list pulls the offset back inside the content.
  source->rows[0].resize(5);
  table->reloadData();
  EXPECT_EQ(table->contentOffset().y, 0);
  EXPECT_EQ(visibleRows(0).size(), 5u);
  EXPECT_EQ(visibleRows(1), std::vector<int>{0});
}

// A display that places rows itself says which it shows; the table keeps cells for those rows only, whatever its own
// geometry says, and a reload lets the display ask again.
TEST_F(LongTableTest, ADisplayCanSayWhichRowsItShows) {
  table->reloadData();
  table->setRowsShownByDisplay(true);
  EXPECT_EQ(visibleRows(0).size(), 10u);  // what was on screen stays until the display says otherwise
  for (int r = 0; r < 10; ++r) table->displayDidHideRow({0, r});
  EXPECT_TRUE(table->visibleCells().empty());
  auto far = table->displayWillShowRow({0, 5000});
  ASSERT_TRUE(far);
  EXPECT_EQ(std::static_pointer_cast<CountingCell>(far)->shown, "method 5000");
  EXPECT_EQ(table->displayWillShowRow({0, 5000}), far);  // the same cell while shown
  EXPECT_EQ(table->displayWillShowRow({0, 6146}), nullptr);
  UIDriver::scroll(table, {0, 0});  // its own offset no longer decides
  EXPECT_EQ(visibleRows(0), std::vector<int>{5000});
  EXPECT_TRUE(table->tapRow({0, 5000}));
  EXPECT_EQ(made, 10);  // the pool served the far row
  source->rows[0].resize(100);
  table->reloadData();  // row 5000 is gone
  EXPECT_TRUE(table->visibleCells().empty());
  table->setRowsShownByDisplay(false);
  EXPECT_EQ(visibleRows(0).size(), 10u);
}

TEST_F(LongTableTest, WithoutAFrameTheTableFillsTheScreen) {
  table->setFrame(Rect());
  auto screen = Screen::main().bounds();
  EXPECT_EQ(table->visibleSize(), screen.size);
  size_t expected = size_t(std::ceil((screen.height() - 28) / 44));
  EXPECT_EQ(visibleRows(0).size(), expected);
  // A new frame is noticed at the next look.
  table->setFrame(Rect(0, 0, 375, 28 + 44));
  EXPECT_EQ(visibleRows(0), std::vector<int>{0});
}

}  // namespace
}  // namespace pelora::platform
