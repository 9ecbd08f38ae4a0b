/*
 * Keeps the four boxes of a card form and carries card data both ways: read() copies the boxes
 * into a CreditCardInput, and show() puts an input back into the boxes along with its errors and
 * brand. show() rewrites a box only when its content differs, which lets it run in answer to that
 * box's own report. The boxes are also held in fields_, indexed by Box, which the handlers and
 * error messages go through.
 */
#include "PeloraLinquoSDK/payment-ui/CardForm.h"

#include "PeloraLinquoSDK/payment-ui/BaseTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/CardTextFormatting.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardTextField.h"
#include "PeloraLinquoSDK/payment-ui/ExpiryDateTextField.h"
#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"
#include "PeloraLinquoSDK/payment-ui/TextGrouping.h"
#include "PeloraLinquoSDK/records/KitResources.h"

namespace pelora {

namespace {

constexpr std::size_t kDefaultCvvLength = 3;

struct ErrorPlace {
  InputError error;
  CardForm::Box box;
  const char* message;  // English text, the key of the localised one
};
// Each box has an empty and an invalid entry, the same pairs that errorsOf() returns, so the two
// must change together. An error without an entry here is not shown.
constexpr ErrorPlace kErrorPlaces[] = {
    {InputError::numberEmpty, CardForm::Box::number, "Please fill the credit card number"},
    {InputError::creditCardInvalid, CardForm::Box::number, "Please enter a valid card number"},
    {InputError::expiryEmpty, CardForm::Box::expiry, "Please fill the expiry date"},
    {InputError::expiryInvalid, CardForm::Box::expiry, "Invalid expiration date"},
    {InputError::cvvEmpty, CardForm::Box::cvv, "Please fill the CVV"},
    {InputError::cvvInvalid, CardForm::Box::cvv, "CVV is invalid"},
    {InputError::holderNameEmpty, CardForm::Box::holderName, "Please fill the card holder name"},
    {InputError::holderNameInvalid, CardForm::Box::holderName, "Invalid cardholder name"},
};

const ErrorPlace* placeOf(InputError error) {
  for (const auto& place : kErrorPlaces) {
    if (place.error == error) return &place;
  }
  return nullptr;
}

std::size_t indexOf(CardForm::Box box) { return static_cast<std::size_t>(box); }

// Puts `text` in a plain box unless it already holds it, so a box is never refilled with what it just reported and
// its caret stays where the person put it.
void refill(LabeledTextField& box, std::string_view text) {
  if (box.textField()->text() != text) box.textField()->setText(text);
}

}  // namespace

CardForm::CardForm(const Styler& style) {
  holderNameField_ = style(LabeledTextField::make(localized("Cardholder Name"), localized("John Smith"), false));
  numberField_ = CreditCardTextField::make(localized("Card Number"), localized("1234-5678-1234-5678"));
  // The number and expiry boxes are kept under their own types, so the styler is called for its
  // effect and its result is dropped.
  style(numberField_);
  expiryField_ = ExpiryDateTextField::make(localized("Expiry Date"), localized("12/23"));
  style(expiryField_);
  cvvField_ = style(LabeledTextField::make(localized("CVV"), localized("123"), true, kDefaultCvvLength));
  // Must follow the order of the Box enumerators, because indexOf() uses a box's value as its
  // position here.
  fields_ = {holderNameField_, numberField_, expiryField_, cvvField_};
}

std::vector<std::shared_ptr<platform::View>> CardForm::rows() const {
  return {holderNameField_, numberField_, sideBySide(expiryField_, cvvField_)};
}

// The four handlers share one copy of the callback, each adding its own box. An empty callback is
// accepted and ignored; a second call replaces the handlers.
void CardForm::setOnBoxUpdated(std::function<void(Box box, bool hasFocus)> onBoxUpdated) {
  auto report = std::make_shared<std::function<void(Box, bool)>>(std::move(onBoxUpdated));
  for (Box box : {Box::holderName, Box::number, Box::expiry, Box::cvv}) {
    fields_[indexOf(box)]->onInputUpdated = [report, box](bool hasFocus) {
      if (*report) (*report)(box, hasFocus);
    };
  }
}

// Gives the error for an empty box first, then the one for invalid content.
std::pair<InputError, InputError> CardForm::errorsOf(Box box) {
  switch (box) {
    case Box::holderName:
      return {InputError::holderNameEmpty, InputError::holderNameInvalid};
    case Box::number:
      return {InputError::numberEmpty, InputError::creditCardInvalid};
    case Box::expiry:
      return {InputError::expiryEmpty, InputError::expiryInvalid};
    case Box::cvv:
      return {InputError::cvvEmpty, InputError::cvvInvalid};
  }
  return {InputError::numberEmpty, InputError::creditCardInvalid};
}

// Leaves input.parsedInfo as it was, so its errors and brand still describe the earlier texts
// until they are worked out again.
void CardForm::read(CreditCardInput& input) const {
  // The input's old card data goes through the wipe as it is replaced.
  input.cardHolderName = holderNameField_->textField()->text();
  replaceWiping(input.number, secretDigits(numberField_->textField()->text()).view());
  replaceWiping(input.expiry, expiryField_->textField()->text());
  replaceWiping(input.cvv, cvvField_->textField()->text());
}

// A null input takes the same path as a default-made one.
void CardForm::show(const CreditCardInput* input) {
  static const CreditCardInput kEmpty;
  const CreditCardInput& shown = input ? *input : kEmpty;
  refill(*holderNameField_, shown.cardHolderName);
  // Both sides are compared without the box's formatting, so a number that differs only in its
  // grouping is not written again.
  if (secretDigits(numberField_->textField()->text()) != shown.number) {
    // The number box formats what it is given; an empty number empties it.
    if (shown.number.empty()) {
      numberField_->textField()->setText(std::string());
    } else {
      numberField_->setText(shown.number);
    }
  }
  refill(*expiryField_, shown.expiry);
  refill(*cvvField_, shown.cvv);
  showErrors(shown.parsedInfo.errors);
  showBrand(shown.parsedInfo);
}

// Sets the messages first, then clears the boxes that got none, so an absent list clears them all.
// When a box has several errors, the last in the list is the one shown.
void CardForm::showErrors(const std::optional<std::vector<InputError>>& errors) {
  bool shown[4] = {false, false, false, false};
  if (errors) {
    for (InputError error : *errors) {
      const ErrorPlace* place = placeOf(error);
      if (!place) continue;
      fields_[indexOf(place->box)]->setError(localized(place->message));
      shown[indexOf(place->box)] = true;
    }
  }
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (!shown[i]) fields_[i]->setError(std::nullopt);
  }
}

void CardForm::showBrand(const CreditCardInput::ParsedInfo& parsedInfo) {
  std::optional<std::string> icon = parsedInfo.icon && !parsedInfo.icon->empty() ? parsedInfo.icon : std::nullopt;
  // The image is looked up only when the icon's name changes; an empty name counts as no icon.
  if (icon != shownIcon_) {
    numberField_->setIcon(icon ? kitResources().image(*icon) : std::nullopt);
    shownIcon_ = icon;
  }
  // The brand decides: an American Express code has 4 digits.
  const auto& length = parsedInfo.cvvLength;
  // The sign is checked before the cast, since a negative length would turn into a huge unsigned
  // one. An absent, zero or negative length gives 3.
  std::size_t cvvLength = length && *length > 0 ? static_cast<std::size_t>(*length) : kDefaultCvvLength;
  cvvField_->setMaxLength(cvvLength);
  // Only the placeholder's text changes; its colour stays.
  auto placeholder = cvvField_->textField()->attributedPlaceholder().value_or(platform::AttributedText{});
  placeholder.text = localized(cvvLength == 4 ? "1234" : "123");
  cvvField_->textField()->setAttributedPlaceholder(placeholder);
}

void CardForm::clearCvv() { cvvField_->textField()->setText(std::string()); }

// The holder's name stays.
void CardForm::clearCardData() {
  numberField_->textField()->setText(std::string());
  expiryField_->textField()->setText(std::string());
  clearCvv();
  numberField_->setIcon(std::nullopt);
  // Forgotten together with the icon: otherwise showBrand() would see the same name again, take it
  // as already shown and leave the box without its icon.
  shownIcon_.reset();
}

}  // namespace pelora
