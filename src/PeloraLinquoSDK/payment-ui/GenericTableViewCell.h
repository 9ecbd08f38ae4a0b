// A row without input boxes: a merchant method without fields (save row and Pay) or a saved method that is not a
// card (delete button and Pay).
#pragma once

#include <memory>

#include "PeloraLinquoSDK/payment-ui/BaseTableViewCell.h"

namespace pelora {

class GenericTableViewCell : public BaseTableViewCell {
 public:
  static std::shared_ptr<GenericTableViewCell> make();
  GenericTableViewCell() : BaseTableViewCell("generic") {}

  void configure(const CheckoutMethodTableItem& item, int row) override;
  void update(const std::shared_ptr<InputIndexable>&) override {}
};

}  // namespace pelora
