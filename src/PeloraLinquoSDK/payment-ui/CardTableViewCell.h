// The new-card row: holder name, card number, and expiry and CVV side by side, then the save row and "Pay". It turns
// the boxes into a card input and shows the validation result the screen hands back (errors, brand logo, the
// brand's CVV length). Holds card data in its boxes: nothing here logs. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "PeloraLinquoSDK/payment-ui/BaseTableViewCell.h"

namespace pelora {

class CreditCardInput;
class CreditCardTextField;
class ExpiryDateTextField;

class CardTableViewCell : public BaseTableViewCell {
 public:
  static std::shared_ptr<CardTableViewCell> make();
  CardTableViewCell() : BaseTableViewCell("card") {}

  const std::shared_ptr<LabeledTextField>& holderNameField() const { return holderNameField_; }
  const std::shared_ptr<CreditCardTextField>& numberField() const { return numberField_; }
  const std::shared_ptr<ExpiryDateTextField>& expiryField() const { return expiryField_; }
  const std::shared_ptr<LabeledTextField>& cvvField() const { return cvvField_; }
  // Holder name, number, expiry, CVV.
  std::vector<std::shared_ptr<LabeledTextField>> fields() const;

  void configure(const CheckoutMethodTableItem& item, int row) override;
  void update(const std::shared_ptr<InputIndexable>& input) override;
  std::shared_ptr<InputIndexable> currentInput(const CheckoutMethodTableItem& item) override;

  // Shows each error under its box and clears the other boxes' lines.
  void showErrors(const CreditCardInput& input);
  // Empties the number, expiry and CVV boxes (after a payment ended).
  void clearCardData();

 private:
  void build();

  std::shared_ptr<LabeledTextField> holderNameField_;
  std::shared_ptr<CreditCardTextField> numberField_;
  std::shared_ptr<ExpiryDateTextField> expiryField_;
  std::shared_ptr<LabeledTextField> cvvField_;
};

}  // namespace pelora
