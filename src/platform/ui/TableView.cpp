#include "platform/ui/TableView.h"

#include <algorithm>
#include <stdexcept>

#include "platform/dispatch/Dispatch.h"

namespace pelora::platform {

void TableView::registerCell(const std::string& reuseIdentifier, CellFactory factory) {
  factories_[reuseIdentifier] = std::move(factory);
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& reuseIdentifier, IndexPath) {
  auto& pool = pool_[reuseIdentifier];
  if (!pool.empty()) {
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
  cell->selected_ = false;
  if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
}

std::shared_ptr<TableViewCell> TableView::loadCell(IndexPath indexPath) {
  auto ds = dataSource();
  auto cell = ds->cellForRow(*this, indexPath);
  if (!cell) throw std::logic_error("the table's data source returned no cell");
  addSubview(cell);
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

void TableView::reloadData() {
  if (batchDepth_ > 0) {
    needsFullReload_ = true;
    return;
  }
  auto self = shared_from_this();
  for (auto& section : sections_) {
    if (section.header) section.header->removeFromSuperview();
    for (auto& cell : section.cells) recycle(cell);
  }
  sections_.clear();
  selected_.clear();
  pendingRowReloads_.clear();
  loaded_ = true;
  ++reloadCount_;
  setNeedsDisplay();
  auto ds = dataSource();
  if (!ds) return;
  int count = std::max(0, ds->numberOfSections(*this));
  sections_.resize(size_t(count));
  for (int s = 0; s < count; ++s) {
    sections_[size_t(s)].header = loadHeader(s);
    int rows = std::max(0, ds->numberOfRows(*this, s));
    for (int r = 0; r < rows; ++r) sections_[size_t(s)].cells.push_back(loadCell({s, r}));
  }
}

void TableView::ensureLoaded() {
  if (!loaded_) reloadData();
}

bool TableView::exists(IndexPath ip) const {
  return ip.section >= 0 && size_t(ip.section) < sections_.size() && ip.row >= 0 &&
         size_t(ip.row) < sections_[size_t(ip.section)].cells.size();
}

void TableView::reloadRows(const std::vector<IndexPath>& indexPaths) {
  if (batchDepth_ > 0) {
    pendingRowReloads_.insert(pendingRowReloads_.end(), indexPaths.begin(), indexPaths.end());
    return;
  }
  if (!loaded_ || !dataSource()) return;
  auto self = shared_from_this();
  for (const auto& ip : indexPaths) {
    if (!exists(ip)) continue;
    auto& slot = sections_[size_t(ip.section)].cells[size_t(ip.row)];
    recycle(slot);
    slot = loadCell(ip);
  }
}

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
  if (--batchDepth_ == 0) {
    if (needsFullReload_) {
      needsFullReload_ = false;
      reloadData();
    } else {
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
  return int(sections_[size_t(section)].cells.size());
}

std::shared_ptr<TableViewCell> TableView::cellForRow(IndexPath indexPath) {
  ensureLoaded();
  return exists(indexPath) ? sections_[size_t(indexPath.section)].cells[size_t(indexPath.row)] : nullptr;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
  ensureLoaded();
  std::vector<std::shared_ptr<TableViewCell>> all;
  for (auto& s : sections_) all.insert(all.end(), s.cells.begin(), s.cells.end());
  return all;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
  ensureLoaded();
  std::vector<IndexPath> all;
  for (size_t s = 0; s < sections_.size(); ++s)
    for (size_t r = 0; r < sections_[s].cells.size(); ++r) all.push_back({int(s), int(r)});
  return all;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) {
  ensureLoaded();
  for (size_t s = 0; s < sections_.size(); ++s)
    for (size_t r = 0; r < sections_[s].cells.size(); ++r)
      if (sections_[s].cells[r].get() == &cell) return IndexPath{int(s), int(r)};
  return std::nullopt;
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
  cellForRow(indexPath)->setSelected(true);
  setNeedsDisplay();
}

void TableView::deselectRow(IndexPath indexPath, bool) {
  std::erase(selected_, indexPath);
  if (auto c = cellForRow(indexPath)) c->setSelected(false);
  setNeedsDisplay();
}

bool TableView::tapRow(IndexPath indexPath) {
  ensureLoaded();
  if (!allowsSelection_ || !exists(indexPath)) return false;
  auto self = shared_from_this();
  auto d = delegate();
  std::optional<IndexPath> target = d ? d->willSelectRow(*this, indexPath) : std::optional<IndexPath>(indexPath);
  if (!target || !exists(*target)) return false;
  if (!allowsMultipleSelection_) {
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

void TableView::setTableFooterView(std::shared_ptr<View> view) {
  if (footer_) footer_->removeFromSuperview();
  footer_ = std::move(view);
  if (footer_) addSubview(footer_);
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
  if (header_) header_->removeFromSuperview();
  header_ = std::move(view);
  if (header_) addSubview(header_);
}

}  // namespace pelora::platform
