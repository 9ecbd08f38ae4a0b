#include "PeloraLinquoSDK/payment-ui/CardTableViewCell.h"

#include <algorithm>

#include "PeloraLinquoSDK/payment-ui/CreditCardInput.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardTextField.h"
#include "PeloraLinquoSDK/payment-ui/ExpiryDateTextField.h"
#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"
#include "platform/ui/Button.h"

namespace pelora {

std::shared_ptr<CardTableViewCell> CardTableViewCell::make() {
  auto cell = std::make_shared<CardTableViewCell>();
  cell->build();
  return cell;
}

CardTableViewCell::CardTableViewCell() : BaseTableViewCell("card") {}

CardTableViewCell::~CardTableViewCell() = default;

void CardTableViewCell::build() {
  form_ = std::make_unique<CardForm>(applyCheckoutStyle);
  holderNameField()->setAccessibilityIdentifier("checkout.card.holder");
  numberField()->setAccessibilityIdentifier("checkout.card.number");
  expiryField()->setAccessibilityIdentifier("checkout.card.expiry");
  cvvField()->setAccessibilityIdentifier("checkout.card.cvv");
  setupViews(form_->rows());
}

void CardTableViewCell::configure(const CheckoutMethodTableItem& item, int) {
  configureBase(item);
  auto weak = weakSelf<CardTableViewCell>();
  auto state = item.state;
  form_->setOnBoxUpdated([weak, state](CardForm::Box box, bool hasFocus) {
    // Each box drops its own errors from the row's input as the person corrects it.
    // A pair, not a structured binding: the lambda below captures it, which clang before 16 refuses for bindings.
    const auto errors = CardForm::errorsOf(box);
    auto card = std::dynamic_pointer_cast<CreditCardInput>(state->input);
    if (card && card->parsedInfo.errors) {
      std::erase_if(*card->parsedInfo.errors, [&](InputError e) { return e == errors.first || e == errors.second; });
    }
    auto self = weak.lock();
    if (!self) return;
    if (card) self->form_->showErrors(card->parsedInfo.errors);
    // The number is checked as it is typed, the other boxes when the person leaves them.
    if ((box == CardForm::Box::number || !hasFocus) && self->onInputUpdated) self->onInputUpdated(hasFocus);
  });
}

void CardTableViewCell::update(const std::shared_ptr<InputIndexable>& input) {
  auto card = std::dynamic_pointer_cast<CreditCardInput>(input);
  if (input && !card) return;  // another kind of row's input
  form_->show(card.get());
  checkButton()->setSelected(card && card->shouldSaveCard);
}

std::shared_ptr<InputIndexable> CardTableViewCell::currentInput(const CheckoutMethodTableItem& item) {
  auto input = std::make_shared<CreditCardInput>();
  form_->read(*input);
  input->shouldSaveCard = checkButton()->isSelected();
  if (auto previous = std::dynamic_pointer_cast<CreditCardInput>(item.state->input)) {
    input->parsedInfo.errors = previous->parsedInfo.errors;
  }
  return input;
}

void CardTableViewCell::clearCardData() { form_->clearCardData(); }

}  // namespace pelora
