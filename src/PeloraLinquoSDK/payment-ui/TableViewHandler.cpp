/*
 * Feeds the checkout table from sections and keeps at most one row expanded after a tap. Each
 * row's selection and input live in the item's state, not in the cell, so they survive when a cell
 * is reused or reloaded. A cell's events first store its current input in that state and then go
 * to the delegate. A tap changes the states at once and reloads the affected rows later from the
 * main queue.
 */
#include "PeloraLinquoSDK/payment-ui/TableViewHandler.h"

#include "PeloraLinquoSDK/payment-ui/BaseTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/InputIndexable.h"
#include "PeloraLinquoSDK/records/KitResources.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/StackView.h"

namespace pelora {

int TableViewHandler::numberOfRows(platform::TableView&, int section) {
  if (section < 0 || section >= static_cast<int>(sections.size())) return 0;
  return static_cast<int>(sections[section].items.size());
}

std::optional<std::string> TableViewHandler::titleForHeader(platform::TableView&, int section) {
  if (section < 0 || section >= static_cast<int>(sections.size())) return std::nullopt;
  return sections[section].title;
}

void TableViewHandler::willDisplayHeaderView(platform::TableView&, platform::View& view, int) {
  if (auto* header = dynamic_cast<platform::TableViewHeaderFooterView*>(&view)) {
    if (auto label = header->textLabel()) label->setTextColor(kitResources().color("Checkout/Header/Title"));
  }
}

std::shared_ptr<platform::TableViewCell> TableViewHandler::cellForRow(platform::TableView& table,
                                                                      platform::IndexPath indexPath) {
  // The item is copied so that the closures below stay valid if sections is replaced. The copy
  // still points to the same state, so what they store there is seen by the table's own item. An
  // index out of range throws.
  const CheckoutMethodTableItem item = sections.at(indexPath.section).items.at(indexPath.row);
  auto cell = table.dequeueReusableCell(rawValue(item.itemType), indexPath);
  cell->setSelectionStyle(platform::TableViewCell::SelectionStyle::none);
  cell->setBackgroundColor(platform::Color::clear());
  auto row = std::dynamic_pointer_cast<BaseTableViewCell>(cell);
  if (!row) return cell;
  row->configure(item, indexPath.row);
  // Gives a reused or reloaded cell the input that was stored for this row earlier.
  row->update(item.state->input);

  std::weak_ptr<TableViewHandler> weak = weak_from_this();
  // The closure is stored in the cell's own callbacks, so holding the cell strongly would keep it
  // alive forever. If the cell is gone, the stored input becomes null.
  std::weak_ptr<BaseTableViewCell> weakCell = row;
  // Takes the cell's current input into the row's state, with the row's place, so the screen finds the cell again.
  auto takeInput = [item, indexPath, weakCell]() -> std::shared_ptr<InputIndexable> {
    auto cell = weakCell.lock();
    auto input = cell ? cell->currentInput(item) : nullptr;
    item.state->input = input;
    if (input) input->setIndexPath(indexPath);
    return input;
  };
  // Assigning the three callbacks also replaces those of the row that a reused cell showed before.
  // The input is taken before the delegate is looked up, so the state is updated even without a
  // delegate.
  row->onInputUpdated = [weak, item, takeInput](bool hasFocus) {
    auto input = takeInput();
    auto self = weak.lock();
    if (auto d = self ? self->delegate() : nullptr) d->didUpdateInput(item, input, hasFocus);
  };
  row->onSubmit = [weak, item, takeInput] {
    auto input = takeInput();
    auto self = weak.lock();
    if (auto d = self ? self->delegate() : nullptr) d->didTapPay(item, input);
  };
  row->onDelete = [weak, item] {
    auto self = weak.lock();
    if (auto d = self ? self->delegate() : nullptr) d->didTapDelete(item);
  };
  return cell;
}

std::optional<platform::IndexPath> TableViewHandler::willSelectRow(platform::TableView& table,
                                                                   platform::IndexPath indexPath) {
  const auto& item = sections.at(indexPath.section).items.at(indexPath.row);
  // A tap on the expanded row is handled here and the selection refused, while a tap on any other
  // row goes on to didSelectRow. Each tap therefore toggles once.
  if (item.state->isSelected) {
    toggleSelection(indexPath, table);
    return std::nullopt;
  }
  return indexPath;
}

std::optional<platform::IndexPath> TableViewHandler::indexPathForPreferredFocusedView(platform::TableView&) {
  for (int s = 0; s < static_cast<int>(sections.size()); ++s)
    for (int r = 0; r < static_cast<int>(sections[s].items.size()); ++r)
      if (sections[s].items[r].state->isSelected) return platform::IndexPath{s, r};
  return std::nullopt;
}

void TableViewHandler::didSelectRow(platform::TableView& table, platform::IndexPath indexPath) {
  toggleSelection(indexPath, table);
}

// Flips the tapped row and closes any other open one. With row 1 open, a tap on row 3 puts row 1
// in collapse and row 3 in tapped, now selected. A second tap on row 3 leaves collapse empty and
// row 3 in tapped, no longer selected.
void TableViewHandler::toggleSelection(platform::IndexPath indexPath, platform::TableView& tableView) {
  std::vector<platform::IndexPath> collapse;
  std::vector<platform::IndexPath> tapped;
  auto hideExpanded = [&](platform::IndexPath ip) {
    // The cast gives null when the table has no cell of this type for the row, and there is then
    // nothing to hide.
    if (auto cell = std::dynamic_pointer_cast<BaseTableViewCell>(tableView.cellForRow(ip))) {
      cell->expandedContainer()->setHidden(true);
    }
  };
  for (int s = 0; s < static_cast<int>(sections.size()); ++s) {
    auto& items = sections[s].items;
    for (int r = 0; r < static_cast<int>(items.size()); ++r) {
      platform::IndexPath ip{s, r};
      if (ip == indexPath) {
        items[r].state->isSelected = !items[r].state->isSelected;
        hideExpanded(ip);
        tapped.push_back(ip);
      } else if (items[r].state->isSelected) {
        items[r].state->isSelected = false;
        hideExpanded(ip);
        collapse.push_back(ip);
      }
    }
  }
  std::weak_ptr<platform::TableView> weakTable =
      std::static_pointer_cast<platform::TableView>(tableView.shared_from_this());
  // Posted so that the reload runs after the table's selection callback has returned. The states
  // are already final, and cellForRow reads them when the rows are rebuilt.
  platform::MainQueue::shared().post([weakTable, collapse, tapped] {
    auto table = weakTable.lock();
    if (!table) return;
    // The closed rows are reloaded first and the tapped row only in the completion, so one
    // finishes collapsing before the other changes.
    table->performBatchUpdates([&] { table->reloadRows(collapse); },
                               [weakTable, tapped](bool) {
                                 if (auto t = weakTable.lock()) t->reloadRows(tapped);
                               });
  });
}

}  // namespace pelora
