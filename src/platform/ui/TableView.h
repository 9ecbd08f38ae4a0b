// A table of sections and rows with a real reuse pool.
//
// Headless, every row counts as on screen: loading the data (reloadData, or the first look at the rows) asks the
// data source for every row's cell. Cells leave the tree and go back to the pool of their reuse identifier before a
// reload, and dequeueReusableCell hands pooled cells out again (calling prepareForReuse) before it makes new ones.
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
};

class TableView : public ScrollView {
 public:
  ViewKind kind() const override { return ViewKind::tableView; }
  enum class Style { plain, grouped, insetGrouped };
  enum class SeparatorStyle { none, singleLine };
  static constexpr double automaticDimension = -1;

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
  // The cell on screen at the index path, or none.
  std::shared_ptr<TableViewCell> cellForRow(IndexPath indexPath);
  std::vector<std::shared_ptr<TableViewCell>> visibleCells();
  std::vector<IndexPath> indexPathsForVisibleRows();
  std::optional<IndexPath> indexPathForCell(const TableViewCell& cell);
  // The section's header view (the delegate's, or one made for the data source's title), or none.
  std::shared_ptr<View> headerView(int section);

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
  void setRowHeight(double h) { rowHeight_ = h; }
  double estimatedRowHeight() const { return estimatedRowHeight_; }
  void setEstimatedRowHeight(double h) { estimatedRowHeight_ = h; }
  double sectionHeaderHeight() const { return sectionHeaderHeight_; }
  void setSectionHeaderHeight(double h) { sectionHeaderHeight_ = h; }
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
    std::vector<std::shared_ptr<TableViewCell>> cells;
  };
  void ensureLoaded();
  void recycle(const std::shared_ptr<TableViewCell>& cell);
  std::shared_ptr<TableViewCell> loadCell(IndexPath indexPath);
  std::shared_ptr<View> loadHeader(int section);
  void applyIfOutsideBatch();
  bool exists(IndexPath ip) const;

  Style style_;
  std::weak_ptr<TableViewDataSource> dataSource_;
  std::weak_ptr<TableViewDelegate> delegate_;
  std::map<std::string, CellFactory> factories_;
  std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pool_;
  std::vector<Section> sections_;
  bool loaded_ = false;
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
