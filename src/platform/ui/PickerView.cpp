/*
 * Answers questions about rows by asking the weakly held data source and delegate on every call,
 * and stores only the selected row of each component. Since row counts are never cached, a stored
 * selection is checked against the current count whenever it is read.
 */
#include "platform/ui/PickerView.h"

namespace pelora::platform {

int PickerView::numberOfComponents() {
  auto ds = dataSource();
  return ds ? ds->numberOfComponents(*this) : 0;
}

int PickerView::numberOfRows(int component) {
  auto ds = dataSource();
  if (!ds || component < 0 || component >= ds->numberOfComponents(*this)) return 0;
  return ds->numberOfRows(*this, component);
}

std::optional<std::string> PickerView::titleForRow(int row, int component) {
  auto d = delegate();
  if (!d || row < 0 || row >= numberOfRows(component)) return std::nullopt;
  return d->titleForRow(*this, row, component);
}

// A stored row that no longer fits reads as 0: with 4 stored and 3 rows left the result is 0. The
// stored 4 is kept and counts again if the rows return.
int PickerView::selectedRow(int component) {
  int rows = numberOfRows(component);
  if (rows <= 0) return -1;
  if (size_t(component) < selected_.size() && selected_[size_t(component)] >= 0 && selected_[size_t(component)] < rows)
    return selected_[size_t(component)];
  return 0;
}

bool PickerView::selectRow(int row, int component, bool) {
  if (row < 0 || row >= numberOfRows(component)) return false;
  // Components skipped over get -1, which selectedRow reports as row 0. A negative component never
  // gets here, because numberOfRows gives 0 for it.
  if (selected_.size() <= size_t(component)) selected_.resize(size_t(component) + 1, -1);
  selected_[size_t(component)] = row;
  setNeedsDisplay();
  return true;
}

bool PickerView::pickRow(int row, int component) {
  if (!selectRow(row, component)) return false;
  // Holds the view in case the delegate releases its last other owner during the call.
  auto self = shared_from_this();
  if (auto d = delegate()) d->didSelectRow(*this, row, component);
  return true;
}

}  // namespace pelora::platform
