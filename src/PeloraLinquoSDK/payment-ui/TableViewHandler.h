// The checkout table's data source and delegate: makes and wires the row cells, keeps at most one row expanded (an
// accordion) and passes the cells' events (pay, input changed, delete) to the screen. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "PeloraLinquoSDK/payment-ui/CheckoutMethodTableItem.h"
#include "platform/ui/TableView.h"

namespace pelora {

class TableViewHandlerDelegate {
 public:
  virtual ~TableViewHandlerDelegate() = default;
  virtual void didTapPay(const CheckoutMethodTableItem& item, const std::shared_ptr<InputIndexable>& input) = 0;
  virtual void didUpdateInput(const CheckoutMethodTableItem& item, const std::shared_ptr<InputIndexable>& input,
                              bool hasFocus) = 0;
  virtual void didTapDelete(const CheckoutMethodTableItem& item) = 0;
};

class TableViewHandler : public platform::TableViewDataSource,
                         public platform::TableViewDelegate,
                         public std::enable_shared_from_this<TableViewHandler> {
 public:
  explicit TableViewHandler(std::vector<CheckoutMethodsSection> sections) : sections(std::move(sections)) {}

  std::vector<CheckoutMethodsSection> sections;
  std::shared_ptr<TableViewHandlerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<TableViewHandlerDelegate> delegate) { delegate_ = std::move(delegate); }

  int numberOfSections(platform::TableView&) override { return static_cast<int>(sections.size()); }
  int numberOfRows(platform::TableView&, int section) override;
  std::optional<std::string> titleForHeader(platform::TableView&, int section) override;
  void willDisplayHeaderView(platform::TableView&, platform::View& view, int section) override;
  std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView& table, platform::IndexPath indexPath) override;
  std::optional<platform::IndexPath> willSelectRow(platform::TableView& table, platform::IndexPath indexPath) override;
  void didSelectRow(platform::TableView& table, platform::IndexPath indexPath) override;
  // The expanded row: the keyboard comes to its form first, however far down the list it lies.
  std::optional<platform::IndexPath> indexPathForPreferredFocusedView(platform::TableView&) override;

  // Flips the tapped row and collapses every other expanded row; the rows are reloaded on a later main-queue turn.
  void toggleSelection(platform::IndexPath indexPath, platform::TableView& tableView);

 private:
  std::weak_ptr<TableViewHandlerDelegate> delegate_;
};

}  // namespace pelora
