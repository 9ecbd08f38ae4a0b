/*
 * Builds a saved card's row and moves values and errors between its two boxes and the row's
 * UPOCardInput. Cells come from make(), because build() creates the fields that configure(),
 * update() and currentInput() use. configure() decides whether the expiry box shows and wires the
 * edit callbacks, update() fills the boxes from an input, and currentInput() reads them into a new
 * one. The errors live in the input held by the item's state, and showErrors() redraws both boxes
 * from that list.
 */
#include "PeloraLinquoSDK/payment-ui/UPOCardTableViewCell.h"

#include <algorithm>
#include <charconv>

#include "PeloraLinquoSDK/payment-ui/CreditCardUtils.h"
#include "PeloraLinquoSDK/payment-ui/ExpiryDateTextField.h"
#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"
#include "PeloraLinquoSDK/payment-ui/UPOCardInput.h"
#include "platform/ui/Button.h"
#include "platform/ui/StackView.h"

namespace pelora {

namespace {

using UPOError = UPOCardInput::ParsedInfo::InputError;

// Takes the text only when all of it is a number that fits an int: "07" gives 7, while "7a", " 7"
// and an overflowing value give nothing.
std::optional<int> wholeNumber(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  int value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

}  // namespace

std::shared_ptr<UPOCardTableViewCell> UPOCardTableViewCell::make() {
  auto cell = std::make_shared<UPOCardTableViewCell>();
  cell->build();
  return cell;
}

void UPOCardTableViewCell::build() {
  // The cast holds only as long as applyCheckoutStyle hands back the very field it was given.
  expiryField_ = std::static_pointer_cast<ExpiryDateTextField>(
      applyCheckoutStyle(ExpiryDateTextField::make(localized("Expiry Date"), localized("12/23"))));
  cvvField_ = applyCheckoutStyle(LabeledTextField::make(localized("CVV"), localized("123"), true, 4, std::nullopt));
  expiryField_->setAccessibilityIdentifier("checkout.savedCard.expiry");
  cvvField_->setAccessibilityIdentifier("checkout.savedCard.cvv");
  auto row = sideBySide(expiryField_, cvvField_);
  setupViews({row});
  topStackView()->addArrangedSubview(deleteButton());
}

bool UPOCardTableViewCell::hasStoredExpiryPassed(const CheckoutMethodTableItem& item) {
  const auto* method = item.savedMethod();
  if (!method || !method->upoData) return false;
  auto month = wholeNumber(method->upoData->ccExpMonth);
  auto year = wholeNumber(method->upoData->ccExpYear);
  if (!month || !year) return false;
  // The gateway may store the year in full ("2021"); the rule compares two-digit years.
  return !isExpiryNotInPast(*month, *year % 100);
}

void UPOCardTableViewCell::configure(const CheckoutMethodTableItem& item, int) {
  if (hasStoredExpiryPassed(item)) {
    expiryField_->setHidden(false);
  } else {
    // If the cell showed another item before, an expiry typed for that one must not stay behind in
    // the hidden box.
    expiryField_->textField()->setText(std::string());
    expiryField_->setHidden(true);
  }
  configureBase(item);
  // The fields belong to the cell and keep these callbacks, so a strong pointer here would be a
  // cycle that keeps the cell alive.
  auto weak = weakSelf<UPOCardTableViewCell>();
  // Holding the state rather than its present input lets the callback find whichever input is
  // there when the edit happens.
  auto state = item.state;
  // The outer call fixes which faults a box answers for: an edit of the CVV removes cvvInvalid and
  // leaves the expiry faults listed.
  auto callback = [weak, state](std::vector<UPOError> errors) {
    return [weak, state, errors](bool hasFocus) {
      auto self = weak.lock();
      if (auto input = std::dynamic_pointer_cast<UPOCardInput>(state->input)) {
        if (input->parsedInfo.errors) {
          auto& list = *input->parsedInfo.errors;
          list.erase(std::remove_if(list.begin(), list.end(),
                                    [&](UPOError e) { return std::find(errors.begin(), errors.end(), e) != errors.end(); }),
                     list.end());
        }
        if (self) self->showErrors(*input);
      }
      // Faults are cleared on every call, but the listener hears of the edit only once the focus
      // has left the box.
      if (self && !hasFocus && self->onInputUpdated) self->onInputUpdated(false);
    };
  };
  cvvField_->onInputUpdated = callback({UPOError::cvvInvalid});
  expiryField_->onInputUpdated = callback({UPOError::expiryEmpty, UPOError::expiryInvalid});
}

// A box without a listed fault is reset explicitly, so an earlier message goes away: with only
// cvvInvalid listed, the expiry box is cleared. Should both expiry faults be listed, the later
// one's text stays.
void UPOCardTableViewCell::showErrors(const UPOCardInput& input) {
  bool expiryShown = false;
  bool cvvShown = false;
  if (input.parsedInfo.errors) {
    for (UPOError error : *input.parsedInfo.errors) {
      switch (error) {
        case UPOError::expiryEmpty:
        case UPOError::expiryInvalid:
          expiryField_->setError(
              localized(error == UPOError::expiryEmpty ? "Please fill the expiry date" : "Invalid expiration date"));
          expiryField_->updateErrorState();
          expiryShown = true;
          break;
        case UPOError::cvvInvalid:
          cvvField_->setError(localized("CVV is invalid"));
          cvvField_->updateErrorState();
          cvvShown = true;
          break;
      }
    }
  }
  if (!expiryShown) {
    expiryField_->setError(std::nullopt);
    expiryField_->updateErrorState();
  }
  if (!cvvShown) {
    cvvField_->setError(std::nullopt);
    cvvField_->updateErrorState();
  }
}

void UPOCardTableViewCell::update(const std::shared_ptr<InputIndexable>& input) {
  auto saved = std::dynamic_pointer_cast<UPOCardInput>(input);
  // A null input or one of another kind counts as a blank one, which empties both boxes and clears
  // their errors.
  if (!saved) saved = std::make_shared<UPOCardInput>(std::string(), std::string());
  expiryField_->textField()->setText(saved->expiry.value_or(std::string()));
  cvvField_->textField()->setText(saved->cvv().value_or(std::string()));
  showErrors(*saved);
}

std::shared_ptr<InputIndexable> UPOCardTableViewCell::currentInput(const CheckoutMethodTableItem& item) {
  std::optional<std::string> expiry;
  // No value means that the row didn't ask for an expiry; a box that is shown but blank gives an
  // empty string instead.
  if (!expiryField_->isHidden()) expiry = std::string(expiryField_->textField()->text());
  auto input = std::make_shared<UPOCardInput>(expiry, std::string(cvvField_->textField()->text()));
  // The input is a new object on each call, so the last check's faults have to be carried over or
  // they would be lost when it replaces the old one.
  if (auto previous = std::dynamic_pointer_cast<UPOCardInput>(item.state->input)) {
    input->parsedInfo.errors = previous->parsedInfo.errors;
  }
  return input;
}

}  // namespace pelora
