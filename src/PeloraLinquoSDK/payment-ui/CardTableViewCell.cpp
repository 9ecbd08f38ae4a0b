#include "PeloraLinquoSDK/payment-ui/CardTableViewCell.h"

#include <algorithm>

#include "PeloraLinquoSDK/payment-ui/CreditCardInput.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardTextField.h"
#include "PeloraLinquoSDK/payment-ui/ExpiryDateTextField.h"
#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"
#include "PeloraLinquoSDK/records/KitResources.h"
#include "platform/ui/Button.h"
#include "platform/ui/StackView.h"

namespace pelora {

namespace {

// The box of each error and its message.
struct ErrorPlace {
  InputError error;
  int box;  // index in fields(): holder name, number, expiry, CVV
  const char* message;
};
constexpr ErrorPlace kErrorPlaces[] = {
    {InputError::numberEmpty, 1, "Please fill the credit card number"},
    {InputError::creditCardInvalid, 1, "Please enter a valid card number"},
    {InputError::expiryEmpty, 2, "Please fill the expiry date"},
    {InputError::expiryInvalid, 2, "Invalid expiration date"},
    {InputError::cvvEmpty, 3, "Please fill the CVV"},
    {InputError::cvvInvalid, 3, "CVV is invalid"},
    {InputError::holderNameEmpty, 0, "Please fill the card holder name"},
    {InputError::holderNameInvalid, 0, "Invalid cardholder name"},
};

const ErrorPlace& placeOf(InputError error) {
  for (const auto& place : kErrorPlaces) {
    if (place.error == error) return place;
  }
  return kErrorPlaces[0];
}

std::string digitsOf(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

void removeErrors(const std::shared_ptr<InputIndexable>& input, std::initializer_list<InputError> errors) {
  auto card = std::dynamic_pointer_cast<CreditCardInput>(input);
  if (!card || !card->parsedInfo.errors) return;
  auto& list = *card->parsedInfo.errors;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](InputError e) { return std::find(errors.begin(), errors.end(), e) != errors.end(); }),
             list.end());
}

}  // namespace

std::shared_ptr<CardTableViewCell> CardTableViewCell::make() {
  auto cell = std::make_shared<CardTableViewCell>();
  cell->build();
  return cell;
}

void CardTableViewCell::build() {
  holderNameField_ = applyCheckoutStyle(
      LabeledTextField::make(localized("Cardholder Name"), localized("John Smith"), false, std::nullopt, std::nullopt));
  numberField_ = std::static_pointer_cast<CreditCardTextField>(
      applyCheckoutStyle(CreditCardTextField::make(localized("Card Number"), localized("1234-5678-1234-5678"))));
  expiryField_ = std::static_pointer_cast<ExpiryDateTextField>(
      applyCheckoutStyle(ExpiryDateTextField::make(localized("Expiry Date"), localized("12/23"))));
  cvvField_ = applyCheckoutStyle(LabeledTextField::make(localized("CVV"), localized("123"), true, 3, std::nullopt));
  holderNameField_->setAccessibilityIdentifier("checkout.card.holder");
  numberField_->setAccessibilityIdentifier("checkout.card.number");
  expiryField_->setAccessibilityIdentifier("checkout.card.expiry");
  cvvField_->setAccessibilityIdentifier("checkout.card.cvv");
  auto row = sideBySide(expiryField_, cvvField_);
  setupViews({holderNameField_, numberField_, row});
}

std::vector<std::shared_ptr<LabeledTextField>> CardTableViewCell::fields() const {
  return {holderNameField_, numberField_, expiryField_, cvvField_};
}

void CardTableViewCell::configure(const CheckoutMethodTableItem& item, int) {
  configureBase(item);
  auto weak = weakSelf<CardTableViewCell>();
  auto state = item.state;
  // Each box drops its own errors from the row's input as the person corrects it.
  holderNameField_->onInputUpdated = [weak, state](bool hasFocus) {
    removeErrors(state->input, {InputError::holderNameEmpty, InputError::holderNameInvalid});
    auto self = weak.lock();
    if (self && !hasFocus && self->onInputUpdated) self->onInputUpdated(false);
  };
  auto boxCallback = [weak, state](std::initializer_list<InputError> errors, bool forwardFocus) {
    return [weak, state, list = std::vector<InputError>(errors), forwardFocus](bool hasFocus) {
      if (auto card = std::dynamic_pointer_cast<CreditCardInput>(state->input); card && card->parsedInfo.errors) {
        auto& current = *card->parsedInfo.errors;
        current.erase(std::remove_if(current.begin(), current.end(),
                                     [&](InputError e) { return std::find(list.begin(), list.end(), e) != list.end(); }),
                      current.end());
      }
      auto self = weak.lock();
      if (!self) return;
      if (auto card = std::dynamic_pointer_cast<CreditCardInput>(state->input)) self->showErrors(*card);
      if (forwardFocus) {
        if (self->onInputUpdated) self->onInputUpdated(hasFocus);
      } else if (!hasFocus && self->onInputUpdated) {
        self->onInputUpdated(false);
      }
    };
  };
  numberField_->onInputUpdated = boxCallback({InputError::numberEmpty, InputError::creditCardInvalid}, true);
  expiryField_->onInputUpdated = boxCallback({InputError::expiryEmpty, InputError::expiryInvalid}, false);
  cvvField_->onInputUpdated = boxCallback({InputError::cvvEmpty, InputError::cvvInvalid}, false);
}

void CardTableViewCell::showErrors(const CreditCardInput& input) {
  bool shown[4] = {false, false, false, false};
  auto boxes = fields();
  if (input.parsedInfo.errors) {
    for (InputError error : *input.parsedInfo.errors) {
      const auto& place = placeOf(error);
      boxes[place.box]->setError(localized(place.message));
      boxes[place.box]->updateErrorState();
      shown[place.box] = true;
    }
  }
  for (int i = 0; i < 4; ++i) {
    if (shown[i]) continue;
    boxes[i]->setError(std::nullopt);
    boxes[i]->updateErrorState();
  }
}

void CardTableViewCell::update(const std::shared_ptr<InputIndexable>& input) {
  auto card = std::dynamic_pointer_cast<CreditCardInput>(input);
  if (!card) return;
  if (!card->number.empty()) numberField_->setText(card->number);
  holderNameField_->textField()->setText(card->cardHolderName);
  expiryField_->textField()->setText(card->expiry);
  cvvField_->textField()->setText(card->cvv);
  showErrors(*card);
  const auto& icon = card->parsedInfo.icon;
  numberField_->setIcon(icon && !icon->empty() ? kitResources().image(*icon) : std::nullopt);
  auto cvvLength = card->parsedInfo.cvvLength.value_or(3);
  cvvField_->setMaxLength(static_cast<std::size_t>(cvvLength));
  cvvField_->textField()->setPlaceholder(localized(cvvLength == 4 ? "1234" : "123"));
}

std::shared_ptr<InputIndexable> CardTableViewCell::currentInput(const CheckoutMethodTableItem& item) {
  auto input = std::make_shared<CreditCardInput>(
      digitsOf(std::string(numberField_->textField()->text())), std::string(expiryField_->textField()->text()),
      std::string(cvvField_->textField()->text()), std::string(holderNameField_->textField()->text()),
      checkButton()->isSelected());
  if (auto previous = std::dynamic_pointer_cast<CreditCardInput>(item.state->input)) {
    input->parsedInfo.errors = previous->parsedInfo.errors;
  }
  return input;
}

void CardTableViewCell::clearCardData() {
  numberField_->textField()->setText(std::string());
  numberField_->setIcon(std::nullopt);
  expiryField_->textField()->setText(std::string());
  cvvField_->textField()->setText(std::string());
}

}  // namespace pelora
