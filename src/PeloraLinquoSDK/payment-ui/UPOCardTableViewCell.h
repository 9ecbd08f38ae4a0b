// A saved card's row: logo, masked number and delete button on top; the expanded part asks for the CVV and, only
// when the card's stored expiry has passed, for a new expiry. Main thread only.
#pragma once

#include <memory>

#include "PeloraLinquoSDK/payment-ui/BaseTableViewCell.h"

namespace pelora {

class ExpiryDateTextField;
class UPOCardInput;

class UPOCardTableViewCell : public BaseTableViewCell {
 public:
  static std::shared_ptr<UPOCardTableViewCell> make();
  UPOCardTableViewCell() : BaseTableViewCell("upoCard") {}

  const std::shared_ptr<ExpiryDateTextField>& expiryField() const { return expiryField_; }
  const std::shared_ptr<LabeledTextField>& cvvField() const { return cvvField_; }

  void configure(const CheckoutMethodTableItem& item, int row) override;
  void update(const std::shared_ptr<InputIndexable>& input) override;
  std::shared_ptr<InputIndexable> currentInput(const CheckoutMethodTableItem& item) override;
  void showErrors(const UPOCardInput& input);
  // Whether the saved card's stored expiry has passed (missing or unreadable data counts as not passed).
  static bool hasStoredExpiryPassed(const CheckoutMethodTableItem& item);

 private:
  void build();

  std::shared_ptr<ExpiryDateTextField> expiryField_;
  std::shared_ptr<LabeledTextField> cvvField_;
};

}  // namespace pelora
