/*
 * Builds a row without boxes and adapts it to the item shown.
 */
#include "PeloraLinquoSDK/payment-ui/GenericTableViewCell.h"

#include "platform/ui/Button.h"
#include "platform/ui/StackView.h"

namespace pelora {

std::shared_ptr<GenericTableViewCell> GenericTableViewCell::make() {
  auto cell = std::make_shared<GenericTableViewCell>();
  cell->setupViews({});
  cell->topStackView()->addArrangedSubview(cell->deleteButton());
  return cell;
}

void GenericTableViewCell::configure(const CheckoutMethodTableItem& item, int) {
  configureBase(item);
  // Set both ways on each configure, so a row reused for another item does not keep the earlier
  // state.
  deleteButton()->setHidden(item.savedMethod() == nullptr);
}

}  // namespace pelora
