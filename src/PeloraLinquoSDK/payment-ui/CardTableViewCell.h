// The new-card row: the card form (holder name, card number, and expiry and CVV side by side), then the save row and
// "Pay". It turns the boxes into a card input and shows the validation result the screen hands back (errors, brand
// logo, the brand's CVV length). A reused row shows only what its new item holds. Holds card data in its boxes:
// nothing here logs. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "PeloraLinquoSDK/payment-ui/BaseTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/CardForm.h"

namespace pelora {


class CardTableViewCell : public BaseTableViewCell {
 public:
  static std::shared_ptr<CardTableViewCell> make();
  CardTableViewCell();
  ~CardTableViewCell() override;

  const std::shared_ptr<LabeledTextField>& holderNameField() const { return form_->holderNameField(); }
  const std::shared_ptr<CreditCardTextField>& numberField() const { return form_->numberField(); }
  const std::shared_ptr<ExpiryDateTextField>& expiryField() const { return form_->expiryField(); }
  const std::shared_ptr<LabeledTextField>& cvvField() const { return form_->cvvField(); }
  // Holder name, number, expiry, CVV.
  const std::vector<std::shared_ptr<LabeledTextField>>& fields() const { return form_->fields(); }

  void configure(const CheckoutMethodTableItem& item, int row) override;
  // Shows the row's input; none (a fresh row) empties the boxes and the save choice. A box that already holds what
  // the input says is left alone, so the caret of the box being edited stays.
  void update(const std::shared_ptr<InputIndexable>& input) override;
  std::shared_ptr<InputIndexable> currentInput(const CheckoutMethodTableItem& item) override;

  // Empties the number, expiry and CVV boxes (after a payment ended).
  void clearCardData();

 private:
  void build();

  std::unique_ptr<CardForm> form_;
};

}  // namespace pelora
