#include <gtest/gtest.h>

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/TableView.h"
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

}  // namespace
}  // namespace pelora::platform
