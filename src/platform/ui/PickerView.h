// A one-or-more-component picker with a data source and a delegate. The test driver picks rows.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace pelora::platform {

class PickerView;

class PickerViewDataSource {
 public:
  virtual ~PickerViewDataSource() = default;
  virtual int numberOfComponents(PickerView&) = 0;
  virtual int numberOfRows(PickerView&, int component) = 0;
};

class PickerViewDelegate {
 public:
  virtual ~PickerViewDelegate() = default;
  virtual std::optional<std::string> titleForRow(PickerView&, int row, int component) { return std::nullopt; }
  virtual void didSelectRow(PickerView&, int row, int component) {}
};

class PickerView : public View {
 public:
  PickerView() = default;

  std::shared_ptr<PickerViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(std::weak_ptr<PickerViewDataSource> source) { dataSource_ = std::move(source); }
  std::shared_ptr<PickerViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PickerViewDelegate> delegate) { delegate_ = std::move(delegate); }

  int numberOfComponents();
  int numberOfRows(int component);
  std::optional<std::string> titleForRow(int row, int component);
  // The selected row; row 0 until one is chosen, -1 when the component has no rows.
  int selectedRow(int component);
  // From code: no delegate call. Rows outside the data source's count are refused (false).
  bool selectRow(int row, int component, bool animated = false);
  void reloadAllComponents() { setNeedsDisplay(); }
  ViewKind kind() const override { return ViewKind::pickerView; }

  // What a user does: selects the row and tells the delegate. False when the row does not exist.
  bool pickRow(int row, int component = 0);

 private:
  std::weak_ptr<PickerViewDataSource> dataSource_;
  std::weak_ptr<PickerViewDelegate> delegate_;
  std::vector<int> selected_;
};

}  // namespace pelora::platform
