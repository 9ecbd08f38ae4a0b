// A table of sections and rows with a real reuse pool.
//
// Only rows inside the visible region have cells: the region is the table's height (the main screen's while the
// table has no frame of its own) from its content offset down, and rows are laid out one after another at their
// heights (rowHeight, else estimatedRowHeight, else a standard row), each section after its header. Loading the data
// (reloadData, or the first look at the rows) and every scroll ask the data source for the rows that came on
// screen; rows that left it give their cells back to the pool of their reuse identifier, and dequeueReusableCell
// hands pooled cells out again (calling prepareForReuse) before it makes new ones. So a list of thousands of rows
// costs a screenful of cells. A display that lays rows out itself says instead which rows it shows (see "Display").
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"

namespace pelora::platform {

class TableView;

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual int numberOfSections(TableView&) { return 1; }
  virtual int numberOfRows(TableView&, int section) = 0;
  virtual std::shared_ptr<TableViewCell> cellForRow(TableView&, IndexPath indexPath) = 0;
  virtual std::optional<std::string> titleForHeader(TableView&, int section) { return std::nullopt; }
};

class TableViewDelegate {
 public:
  virtual ~TableViewDelegate() = default;
  // A view of the delegate's own for the section header; none falls back to the data source's title.
  virtual std::shared_ptr<View> viewForHeader(TableView&, int section) { return nullptr; }
  virtual void willDisplayHeaderView(TableView&, View& view, int section) {}
  virtual void willDisplayCell(TableView&, TableViewCell& cell, IndexPath indexPath) {}
  // The row to select instead, or none to refuse the tap.
  virtual std::optional<IndexPath> willSelectRow(TableView&, IndexPath indexPath) { return indexPath; }
  virtual void didSelectRow(TableView&, IndexPath indexPath) {}
  virtual void didDeselectRow(TableView&, IndexPath indexPath) {}
  // The row the keyboard enters the table on while the person has used none (an open form, say), wherever it lies;
  // none leaves it to the display.
  virtual std::optional<IndexPath> indexPathForPreferredFocusedView(TableView&) { return std::nullopt; }
};

class TableView : public ScrollView {
 public:
  ViewKind kind() const override { return ViewKind::tableView; }
  enum class Style { plain, grouped, insetGrouped };
  enum class SeparatorStyle { none, singleLine };
  enum class ScrollPosition { none, top, middle, bottom };
  static constexpr double automaticDimension = -1;
  static constexpr double standardRowHeight = 44;
  static constexpr double standardHeaderHeight = 28;

  explicit TableView(Style style = Style::plain) : style_(style) {}

  Style style() const { return style_; }

  std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(std::weak_ptr<TableViewDataSource> source) { dataSource_ = std::move(source); }
  std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<TableViewDelegate> delegate) { delegate_ = std::move(delegate); }

  // --- Reuse ---
  using CellFactory = std::function<std::shared_ptr<TableViewCell>()>;
  void registerCell(const std::string& reuseIdentifier, CellFactory factory);
  // A pooled cell of that identifier, or a new one from its factory. Throws std::invalid_argument for an identifier
  // that was never registered (the platform stops the application there).
  std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& reuseIdentifier, IndexPath indexPath);
  size_t reusePoolSize(const std::string& reuseIdentifier) const;

  // --- Data ---
  void reloadData();
  // Runs `updates` (which may call reloadRows and the insert/delete calls), applies them, then calls `completion`
  // with true on a later turn of the main queue.
  void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion = nullptr);
  void reloadRows(const std::vector<IndexPath>& indexPaths);
  void insertRows(const std::vector<IndexPath>& indexPaths) { needsFullReload_ = true; applyIfOutsideBatch(); }
  void deleteRows(const std::vector<IndexPath>& indexPaths) { needsFullReload_ = true; applyIfOutsideBatch(); }
  void reloadSections(const std::vector<int>& sections) { needsFullReload_ = true; applyIfOutsideBatch(); }

  int numberOfSections();
  int numberOfRows(int section);
  // The cell on screen at the index path, or none (also for a row that exists but is scrolled away).
  std::shared_ptr<TableViewCell> cellForRow(IndexPath indexPath);
  // The cells on screen, in row order.
  std::vector<std::shared_ptr<TableViewCell>> visibleCells();
  std::vector<IndexPath> indexPathsForVisibleRows();
  std::optional<IndexPath> indexPathForCell(const TableViewCell& cell);
  // Where the row lies in the content (its y from the top of the content and its height); empty for a missing row.
  std::optional<Rect> rectForRow(IndexPath indexPath);

  // --- Scrolling ---
  // Moves the content so the rows under the new offset get cells at once (as a drag does).
  void setContentOffset(Point offset) override;
  // Scrolls the least needed to show the row (`none`), or puts it at the top, middle or bottom of the visible region
  // (clamped to the content). False for a missing row.
  bool scrollToRow(IndexPath indexPath, ScrollPosition position = ScrollPosition::none);

  // The section's header view (the delegate's, or one made for the data source's title), or none.
  std::shared_ptr<View> headerView(int section);

  // --- Display ---
  // A real display measures and places the rows itself, so it knows which are on screen: once it takes that over,
  // the table keeps cells for exactly the rows the display shows rather than working them out from its geometry.
  void setRowsShownByDisplay(bool on);
  bool rowsShownByDisplay() const { return rowsShownByDisplay_; }
  // The cell of a row the display starts to show (the one on screen, else asked of the data source); none for a
  // missing row.
  std::shared_ptr<TableViewCell> displayWillShowRow(IndexPath indexPath);
  // The display stopped showing the row: its cell goes back to the pool.
  void displayDidHideRow(IndexPath indexPath);

  // --- Selection ---
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool allows) {
    allowsSelection_ = allows;
    setNeedsDisplay();
  }
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsMultipleSelection(bool allows) { allowsMultipleSelection_ = allows; }
  std::optional<IndexPath> indexPathForSelectedRow() const;
  const std::vector<IndexPath>& indexPathsForSelectedRows() const { return selected_; }
  // From code: no delegate calls.
  void selectRow(IndexPath indexPath);
  void deselectRow(IndexPath indexPath, bool animated = false);
  // What a user does: willSelectRow, then selection and didSelectRow. False when refused or the row is missing.
  bool tapRow(IndexPath indexPath);

  // --- Look ---
  SeparatorStyle separatorStyle() const { return separatorStyle_; }
  void setSeparatorStyle(SeparatorStyle s) {
    separatorStyle_ = s;
    setNeedsDisplay();
  }
  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double h) {
    rowHeight_ = h;
    relayout();
  }
  double estimatedRowHeight() const { return estimatedRowHeight_; }
  void setEstimatedRowHeight(double h) {
    estimatedRowHeight_ = h;
    relayout();
  }
  double sectionHeaderHeight() const { return sectionHeaderHeight_; }
  void setSectionHeaderHeight(double h) {
    sectionHeaderHeight_ = h;
    relayout();
  }
  const std::shared_ptr<View>& tableFooterView() const { return footer_; }
  void setTableFooterView(std::shared_ptr<View> view);
  const std::shared_ptr<View>& tableHeaderView() const { return header_; }
  void setTableHeaderView(std::shared_ptr<View> view);

  // How many times the data was loaded in full (for tests).
  int reloadCount() const { return reloadCount_; }

  void layoutSubviews() override { ensureLoaded(); }

 private:
  struct Section {
    std::shared_ptr<View> header;
    int rows = 0;
    double top = 0;       // where the header starts
    double rowsTop = 0;   // where the first row starts
  };
  // The visible region the cells were last laid out for.
  struct Viewport {
    double top = 0;
    double bottom = 0;
    double width = 0;
    friend bool operator==(const Viewport&, const Viewport&) = default;
  };
  void ensureLoaded();
  void recycle(const std::shared_ptr<TableViewCell>& cell);
  std::shared_ptr<TableViewCell> loadCell(IndexPath indexPath);
  std::shared_ptr<View> loadHeader(int section);
  void applyIfOutsideBatch();
  bool exists(IndexPath ip) const;
  double rowHeightValue() const;
  // Places the headers and rows in the content and sets the content size.
  void layoutContent();
  Viewport currentViewport() const;
  // Gives back the cells of rows that left the visible region and asks for those of rows that came into it.
  void updateVisibleRows();
  void relayout() {
    if (loaded_) updateVisibleRows();
  }

  Style style_;
  std::weak_ptr<TableViewDataSource> dataSource_;
  std::weak_ptr<TableViewDelegate> delegate_;
  std::map<std::string, CellFactory> factories_;
  std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pool_;
  std::vector<Section> sections_;
  std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
  Viewport viewport_;
  bool loaded_ = false;
  bool updating_ = false;
  bool rowsShownByDisplay_ = false;
  int batchDepth_ = 0;
  bool needsFullReload_ = false;
  std::vector<IndexPath> pendingRowReloads_;
  std::vector<IndexPath> selected_;
  bool allowsSelection_ = true;
  bool allowsMultipleSelection_ = false;
  SeparatorStyle separatorStyle_ = SeparatorStyle::singleLine;
  double rowHeight_ = automaticDimension;
  double estimatedRowHeight_ = automaticDimension;
  double sectionHeaderHeight_ = automaticDimension;
  std::shared_ptr<View> footer_;
  std::shared_ptr<View> header_;
  int reloadCount_ = 0;
};

}  // namespace pelora::platform
