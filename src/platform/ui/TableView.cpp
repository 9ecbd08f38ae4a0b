/*
 * Turns the data source's sections and rows into a small set of live cells that follows the scroll
 * position. reloadData reads the counts and headers, layoutContent turns them into y positions,
 * and updateVisibleRows compares the rows under the viewport with visible_, recycling cells that
 * left and calling loadCell for rows that came in. Row and cell queries go through ensureLoaded,
 * so the first one loads the data and later ones catch up with a changed viewport. Reloads asked
 * for inside performBatchUpdates wait until the outermost batch ends.
 */
#include "platform/ui/TableView.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/dispatch/Dispatch.h"

namespace pelora::platform {

// Registering an identifier again replaces its factory, but cells already in the pool are still
// handed out first.
void TableView::registerCell(const std::string& reuseIdentifier, CellFactory factory) {
  factories_[reuseIdentifier] = std::move(factory);
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& reuseIdentifier, IndexPath) {
  auto& pool = pool_[reuseIdentifier];
  if (!pool.empty()) {
    // The cell that has waited longest goes out first, and it leaves the pool before
    // prepareForReuse runs.
    auto cell = pool.front();
    pool.erase(pool.begin());
    ++cell->reuseCount_;
    cell->prepareForReuse();
    return cell;
  }
  auto factory = factories_.find(reuseIdentifier);
  if (factory == factories_.end() || !factory->second) {
    throw std::invalid_argument("no cell registered for reuse identifier \"" + reuseIdentifier + "\"");
  }
  auto cell = factory->second();
  if (!cell) throw std::logic_error("cell factory for \"" + reuseIdentifier + "\" made no cell");
  // A cell that brings its own identifier keeps it, and recycle will then pool it under that one.
  if (cell->reuseIdentifier_.empty()) cell->reuseIdentifier_ = reuseIdentifier;
  return cell;
}

size_t TableView::reusePoolSize(const std::string& reuseIdentifier) const {
  auto it = pool_.find(reuseIdentifier);
  return it == pool_.end() ? 0 : it->second.size();
}

void TableView::recycle(const std::shared_ptr<TableViewCell>& cell) {
  if (!cell) return;
  cell->removeFromSuperview();
  // loadCell only ever turns selection on, so a cell pooled as selected would show it on its next
  // row. A cell with no identifier is not pooled.
  cell->selected_ = false;
  if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
}

// Callers make sure that the data source is alive and the row exists. The y position comes from
// the section's rowsTop: with rowsTop 28 and rows of 44, row 2 starts at 116. Selection is
// restored before willDisplayCell, so the delegate sees the cell in its final state.
std::shared_ptr<TableViewCell> TableView::loadCell(IndexPath indexPath) {
  auto ds = dataSource();
  auto cell = ds->cellForRow(*this, indexPath);
  if (!cell) throw std::logic_error("the table's data source returned no cell");
  addSubview(cell);
  cell->setFrame(Rect(0, sections_[size_t(indexPath.section)].rowsTop + indexPath.row * rowHeightValue(),
                      viewport_.width, rowHeightValue()));
  if (std::find(selected_.begin(), selected_.end(), indexPath) != selected_.end()) cell->setSelected(true);
  if (auto d = delegate()) d->willDisplayCell(*this, *cell, indexPath);
  return cell;
}

std::shared_ptr<View> TableView::loadHeader(int section) {
  auto d = delegate();
  std::shared_ptr<View> view = d ? d->viewForHeader(*this, section) : nullptr;
  if (!view) {
    auto ds = dataSource();
    if (auto title = ds ? ds->titleForHeader(*this, section) : std::nullopt) {
      auto header = std::make_shared<TableViewHeaderFooterView>();
      header->textLabel()->setText(*title);
      view = header;
    }
  }
  if (!view) return nullptr;
  addSubview(view);
  if (d) d->willDisplayHeaderView(*this, *view, section);
  return view;
}

// automaticDimension is -1, so it fails both tests just as 0 does, and the height ends at the
// standard 44.
double TableView::rowHeightValue() const {
  if (rowHeight_ > 0) return rowHeight_;
  if (estimatedRowHeight_ > 0) return estimatedRowHeight_;
  return standardRowHeight;
}

TableView::Viewport TableView::currentViewport() const {
  Size visible = visibleSize();
  return {contentOffset().y, contentOffset().y + visible.height, visible.width};
}

// Walks down the content, adding up heights. With no table header, a section with a standard
// header and three rows of 44 has top 0 and rowsTop 28, and the next section starts at 160. A
// section without a header view takes no header space, whatever sectionHeaderHeight_ says. Cells
// get their frames in loadCell.
void TableView::layoutContent() {
  viewport_ = currentViewport();
  double width = viewport_.width;
  double y = 0;
  if (header_) {
    header_->setFrame(Rect(0, 0, width, header_->frame().height()));
    y += header_->frame().height();
  }
  for (auto& section : sections_) {
    section.top = y;
    if (section.header) {
      double height = sectionHeaderHeight_ > 0 ? sectionHeaderHeight_ : standardHeaderHeight;
      section.header->setFrame(Rect(0, y, width, height));
      y += height;
    }
    section.rowsTop = y;
    y += section.rows * rowHeightValue();
  }
  if (footer_) {
    footer_->setFrame(Rect(0, y, width, footer_->frame().height()));
    y += footer_->frame().height();
  }
  setContentSize({width, y});
}

void TableView::updateVisibleRows() {
  // Loading a cell calls the data source and delegate, which may scroll the table and come back
  // here; the nested call returns at once. Reset clears the flag even when loadCell throws.
  if (updating_) return;
  updating_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{updating_};
  // Keeps the table alive should a callback drop the last outside reference to it.
  auto self = shared_from_this();
  layoutContent();
  std::vector<IndexPath> wanted;
  double height = rowHeightValue();
  if (rowsShownByDisplay_) {
    // The display's rows stay, as long as they exist.
    for (const auto& [ip, cell] : visible_)
      if (exists(ip)) wanted.push_back(ip);
  }
  // Finds the rows by division instead of walking them. With rows of 44, rowsTop 28 and a viewport
  // from 100 to 912, from is 72 and to is 884, giving rows 1 to 20. A row that merely touches the
  // bottom edge is left out.
  for (size_t s = 0; s < sections_.size() && dataSource() && !rowsShownByDisplay_; ++s) {
    const auto& section = sections_[s];
    double from = viewport_.top - section.rowsTop;
    double to = viewport_.bottom - section.rowsTop;
    if (section.rows == 0 || to <= 0 || from >= section.rows * height) continue;
    int first = std::max(0, int(std::floor(from / height)));
    int last = std::min(section.rows - 1, int(std::ceil(to / height)) - 1);
    for (int r = first; r <= last; ++r) wanted.push_back({int(s), r});
  }
  // Rows that left the region go to the pool first, so the rows that came in can take their cells.
  for (auto it = visible_.begin(); it != visible_.end();) {
    // Binary search needs wanted in ascending order, which both ways of filling it keep.
    if (std::binary_search(wanted.begin(), wanted.end(), it->first)) {
      ++it;
      continue;
    }
    recycle(it->second);
    it = visible_.erase(it);
  }
  for (const auto& ip : wanted) {
    if (!visible_.count(ip)) visible_[ip] = loadCell(ip);
  }
}

void TableView::reloadData() {
  // Inside a batch the reload is only noted; performBatchUpdates runs it once at the end.
  if (batchDepth_ > 0) {
    needsFullReload_ = true;
    return;
  }
  auto self = shared_from_this();
  for (auto& section : sections_) {
    if (section.header) section.header->removeFromSuperview();
  }
  for (auto& [ip, cell] : visible_) recycle(cell);
  visible_.clear();
  sections_.clear();
  selected_.clear();
  pendingRowReloads_.clear();
  // Set before the data source is asked, so a query it makes on the table does not start another
  // reload through ensureLoaded.
  loaded_ = true;
  ++reloadCount_;
  setNeedsDisplay();
  auto ds = dataSource();
  if (ds) {
    // Negative counts from the data source are treated as 0.
    int count = std::max(0, ds->numberOfSections(*this));
    sections_.resize(size_t(count));
    for (int s = 0; s < count; ++s) {
      sections_[size_t(s)].header = loadHeader(s);
      sections_[size_t(s)].rows = std::max(0, ds->numberOfRows(*this, s));
    }
  }
  layoutContent();
  // Less content than before keeps the offset inside it.
  double maxOffset = std::max(0.0, contentSize().height - visibleSize().height);
  // Content 1000 high in a region of 812 allows an offset of at most 188. The base setter is used
  // because the override would update the rows here and again just below.
  if (contentOffset().y > maxOffset) ScrollView::setContentOffset({contentOffset().x, maxOffset});
  updateVisibleRows();
}

// The second branch catches changes nobody reports to the table, such as a new frame or screen
// size, by comparing viewports.
void TableView::ensureLoaded() {
  if (!loaded_) {
    reloadData();
  } else if (!updating_ && currentViewport() != viewport_) {
    updateVisibleRows();
  }
}

void TableView::setRowsShownByDisplay(bool on) {
  rowsShownByDisplay_ = on;
  relayout();
}

// In display mode updateVisibleRows only drops rows, so this is where new ones get their cells.
std::shared_ptr<TableViewCell> TableView::displayWillShowRow(IndexPath indexPath) {
  ensureLoaded();
  if (!exists(indexPath) || !dataSource()) return nullptr;
  auto& cell = visible_[indexPath];
  if (!cell) cell = loadCell(indexPath);
  return cell;
}

void TableView::displayDidHideRow(IndexPath indexPath) {
  auto it = visible_.find(indexPath);
  if (it == visible_.end()) return;
  recycle(it->second);
  visible_.erase(it);
}

void TableView::setContentOffset(Point offset) {
  ScrollView::setContentOffset(offset);
  if (loaded_) updateVisibleRows();
  // A display showing the rows scrolls to the new offset and shows the rows there.
  if (rowsShownByDisplay_) setNeedsDisplay();
}

// With a region of 812 at offset 0, a row from 880 to 924 needs offset 112 for none and 496 for
// middle. The clamp gives 0 when the content is shorter than the region.
bool TableView::scrollToRow(IndexPath indexPath, ScrollPosition position) {
  auto rect = rectForRow(indexPath);
  if (!rect) return false;
  double height = visibleSize().height;
  double y = contentOffset().y;
  switch (position) {
    case ScrollPosition::none:
      if (rect->minY() < y) {
        y = rect->minY();
      } else if (rect->maxY() > y + height) {
        y = rect->maxY() - height;
      }
      break;
    case ScrollPosition::top:
      y = rect->minY();
      break;
    case ScrollPosition::middle:
      y = rect->minY() + rect->height() / 2 - height / 2;
      break;
    case ScrollPosition::bottom:
      y = rect->maxY() - height;
      break;
  }
  y = std::clamp(y, 0.0, std::max(0.0, contentSize().height - height));
  if (y != contentOffset().y) setContentOffset({contentOffset().x, y});
  return true;
}

bool TableView::exists(IndexPath ip) const {
  // Negative values are ruled out before the cast to size_t, which would turn them into huge
  // indexes.
  return ip.section >= 0 && size_t(ip.section) < sections_.size() && ip.row >= 0 &&
         ip.row < sections_[size_t(ip.section)].rows;
}

void TableView::reloadRows(const std::vector<IndexPath>& indexPaths) {
  if (batchDepth_ > 0) {
    pendingRowReloads_.insert(pendingRowReloads_.end(), indexPaths.begin(), indexPaths.end());
    return;
  }
  if (!loaded_ || !dataSource()) return;
  auto self = shared_from_this();
  // Rows off screen have no cell to refresh: they are asked for when they come into view.
  for (const auto& ip : indexPaths) {
    auto it = visible_.find(ip);
    if (it == visible_.end()) continue;
    recycle(it->second);
    it->second = loadCell(ip);
  }
}

// Insert, delete and section reload calls end here, so each of them outside a batch reloads
// everything and clears the selection.
void TableView::applyIfOutsideBatch() {
  if (batchDepth_ > 0 || !needsFullReload_) return;
  needsFullReload_ = false;
  reloadData();
}

void TableView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion) {
  ++batchDepth_;
  try {
    if (updates) updates();
  } catch (...) {
    --batchDepth_;
    throw;
  }
  // Nested batches leave the work to the outermost one. A full reload makes the pending row
  // reloads needless and clears them.
  if (--batchDepth_ == 0) {
    if (needsFullReload_) {
      needsFullReload_ = false;
      reloadData();
    } else {
      // Taken out of the member first, so reloadRows works on a list that later calls cannot
      // change.
      auto rows = std::move(pendingRowReloads_);
      pendingRowReloads_.clear();
      reloadRows(rows);
    }
  }
  if (completion) MainQueue::shared().post([completion = std::move(completion)] { completion(true); });
}

int TableView::numberOfSections() {
  ensureLoaded();
  return int(sections_.size());
}

int TableView::numberOfRows(int section) {
  ensureLoaded();
  if (section < 0 || size_t(section) >= sections_.size()) return 0;
  return sections_[size_t(section)].rows;
}

std::shared_ptr<TableViewCell> TableView::cellForRow(IndexPath indexPath) {
  ensureLoaded();
  auto it = visible_.find(indexPath);
  return it == visible_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
  ensureLoaded();
  std::vector<std::shared_ptr<TableViewCell>> cells;
  for (auto& [ip, cell] : visible_) cells.push_back(cell);
  return cells;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
  ensureLoaded();
  std::vector<IndexPath> paths;
  for (auto& [ip, cell] : visible_) paths.push_back(ip);
  return paths;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) {
  ensureLoaded();
  // Compares addresses, so only a cell now on screen is found.
  for (auto& [ip, shown] : visible_)
    if (shown.get() == &cell) return ip;
  return std::nullopt;
}

std::optional<Rect> TableView::rectForRow(IndexPath indexPath) {
  ensureLoaded();
  if (!exists(indexPath)) return std::nullopt;
  double height = rowHeightValue();
  return Rect(0, sections_[size_t(indexPath.section)].rowsTop + indexPath.row * height, viewport_.width, height);
}

std::shared_ptr<View> TableView::headerView(int section) {
  ensureLoaded();
  if (section < 0 || size_t(section) >= sections_.size()) return nullptr;
  return sections_[size_t(section)].header;
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
  if (selected_.empty()) return std::nullopt;
  return selected_.front();
}

void TableView::selectRow(IndexPath indexPath) {
  ensureLoaded();
  if (!exists(indexPath)) return;
  if (!allowsMultipleSelection_) {
    for (auto ip : selected_)
      if (auto c = cellForRow(ip)) c->setSelected(false);
    selected_.clear();
  }
  if (std::find(selected_.begin(), selected_.end(), indexPath) == selected_.end()) selected_.push_back(indexPath);
  // A row off screen shows its selection when it comes into view.
  if (auto c = cellForRow(indexPath)) c->setSelected(true);
  setNeedsDisplay();
}

void TableView::deselectRow(IndexPath indexPath, bool) {
  // Removed from the list first: cellForRow may load cells, and loadCell marks those still listed
  // as selected.
  std::erase(selected_, indexPath);
  if (auto c = cellForRow(indexPath)) c->setSelected(false);
  setNeedsDisplay();
}

bool TableView::tapRow(IndexPath indexPath) {
  ensureLoaded();
  // Only a row on screen can be touched.
  if (!allowsSelection_ || !visible_.count(indexPath)) return false;
  auto self = shared_from_this();
  auto d = delegate();
  // The delegate may redirect the tap to another row, which has to exist but may be off screen.
  std::optional<IndexPath> target = d ? d->willSelectRow(*this, indexPath) : std::optional<IndexPath>(indexPath);
  if (!target || !exists(*target)) return false;
  if (!allowsMultipleSelection_) {
    // A copy, because deselectRow erases from selected_ during the loop. Tapping the selected row
    // again skips its deselection but still reports didSelectRow.
    auto previous = selected_;
    for (auto ip : previous) {
      if (ip == *target) continue;
      deselectRow(ip);
      if (d) d->didDeselectRow(*this, ip);
    }
  }
  selectRow(*target);
  if (d) d->didSelectRow(*this, *target);
  return true;
}

// The view's own frame height is kept and its width becomes the table's, so set the height before
// passing it in.
void TableView::setTableFooterView(std::shared_ptr<View> view) {
  if (footer_) footer_->removeFromSuperview();
  footer_ = std::move(view);
  if (footer_) addSubview(footer_);
  relayout();
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
  if (header_) header_->removeFromSuperview();
  header_ = std::move(view);
  if (header_) addSubview(header_);
  relayout();
}

}  // namespace pelora::platform
