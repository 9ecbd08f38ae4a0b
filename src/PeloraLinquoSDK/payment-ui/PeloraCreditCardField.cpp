/*
 * Runs card entry from the boxes to a token or a payment. The boxes belong to a CardForm, and
 * creditCardInput_ is the shared record that their texts are copied into and that the view model
 * checks and sends. Typing and leaving a box go through inputChanged, while validate, tokenize and
 * createPayment first end editing quietly and copy the boxes again. Both requests lay the loading
 * cover over the field, and their completion removes it and wipes the CVV.
 */
#include "PeloraLinquoSDK/payment-ui/PeloraCreditCardField.h"

#include "PeloraLinquoSDK/jose/SecretText.h"
#include "PeloraLinquoSDK/payment-ui/CardForm.h"
#include "PeloraLinquoSDK/payment-ui/DeclineFallbackRouting.h"
#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"
#include "PeloraLinquoSDK/payment-ui/LoadingOverlay.h"
#include "platform/ui/StackView.h"

namespace pelora {

std::shared_ptr<PeloraCreditCardField> PeloraCreditCardField::create(
    std::shared_ptr<PeloraFieldCustomization> customization) {
  auto field = std::make_shared<PeloraCreditCardField>(std::move(customization));
  // Runs after make_shared because setupUI calls shared_from_this, which would throw inside the
  // constructor.
  field->setUp();
  return field;
}

PeloraCreditCardField::PeloraCreditCardField(std::shared_ptr<PeloraFieldCustomization> customization)
    : PeloraField(std::move(customization)),
      creditCardInput_(std::make_shared<CreditCardInput>("", "", "", "", false)),
      viewModel_(std::make_shared<CreditCardFieldViewModel>(SourceApplication::fields)) {}

// Defaulted here, where CardForm and LoadingOverlay are complete types, as destroying a unique_ptr
// to them requires.
PeloraCreditCardField::~PeloraCreditCardField() = default;

void PeloraCreditCardField::setUp() {
  PeloraField::setUp();
  setupUI();
}

// Creates the form on first use. The customization is read at that moment and captured, and each
// box that the form makes is styled with it.
CardForm& PeloraCreditCardField::form() {
  if (!form_) {
    auto look = customization();
    form_ = std::make_unique<CardForm>([look](std::shared_ptr<LabeledTextField> box) {
      return box->applyCustomization(look);
    });
  }
  return *form_;
}

const std::shared_ptr<LabeledTextField>& PeloraCreditCardField::holderNameField() { return form().holderNameField(); }
const std::shared_ptr<CreditCardTextField>& PeloraCreditCardField::numberField() { return form().numberField(); }
const std::shared_ptr<ExpiryDateTextField>& PeloraCreditCardField::expiryField() { return form().expiryField(); }
const std::shared_ptr<LabeledTextField>& PeloraCreditCardField::cvvField() { return form().cvvField(); }
const std::vector<std::shared_ptr<LabeledTextField>>& PeloraCreditCardField::fields() { return form().fields(); }

const std::shared_ptr<platform::View>& PeloraCreditCardField::loadingView() {
  if (!loading_) loading_ = std::make_unique<LoadingOverlay>();
  return loading_->view();
}

void PeloraCreditCardField::setupUI() {
  for (const auto& row : form().rows()) stackView()->addArrangedSubview(row);
  std::weak_ptr<PeloraCreditCardField> weakSelf = std::static_pointer_cast<PeloraCreditCardField>(shared_from_this());
  form().setOnBoxUpdated([weakSelf](CardForm::Box box, bool hasFocus) {
    auto self = weakSelf.lock();
    // The field's own end of editing (before validating or paying) is not a person leaving a box.
    if (!self || (!hasFocus && self->ignoreFocusEvent_)) return;
    auto [emptyError, invalidError] = CardForm::errorsOf(box);
    // The number is checked as it is typed, the other boxes when the person leaves them.
    self->inputChanged(emptyError, invalidError, box == CardForm::Box::number || !hasFocus, hasFocus);
  });
}

// Drops the two errors that belong to the changed box and leaves those of the other boxes. Typing
// in the CVV box thus only removes its errors, and leaving it runs the check, which may bring one
// back.
void PeloraCreditCardField::inputChanged(InputError emptyError, InputError invalidError, bool validate, bool hasFocus) {
  auto& errors = creditCardInput_->parsedInfo.errors;
  if (errors) std::erase_if(*errors, [&](InputError e) { return e == emptyError || e == invalidError; });
  // Shown before the check as well, so that an outdated error also disappears when no check
  // follows.
  showErrors();
  // Must come before the check, which reads creditCardInput_ and not the boxes.
  copyBoxTexts();
  if (validate) {
    // ignoreEmpty: while typing, and on leaving a box, empty boxes are not reported.
    viewModel_->parseCreditCardInfo(*creditCardInput_, hasFocus, true);
    showErrors();
    if (onInputValidated) onInputValidated(creditCardInput_->parsedInfo.errors);
  }
  form().showBrand(creditCardInput_->parsedInfo);
  if (onInputUpdated) onInputUpdated(hasFocus);
}

void PeloraCreditCardField::copyBoxTexts() { form().read(*creditCardInput_); }

void PeloraCreditCardField::showErrors() { form().showErrors(creditCardInput_->parsedInfo.errors); }

// Ending the edit makes the focused box report a loss of focus. While the flag is up, the callback
// from setupUI drops that report, so inputChanged and the owner's callbacks do not run in the
// middle of validate or a request.
void PeloraCreditCardField::endEditingQuietly() {
  ignoreFocusEvent_ = true;
  endEditing(true);
  ignoreFocusEvent_ = false;
}

void PeloraCreditCardField::showLoading() {
  // Called for its side effect: it creates loading_, which the next line dereferences.
  loadingView();
  loading_->show(std::static_pointer_cast<platform::View>(shared_from_this()));
}

void PeloraCreditCardField::hideLoading() {
  if (loading_) loading_->hide();
}

// Clears both copies, the one in the record and the one in the box. Clearing only the record would
// let the next copyBoxTexts bring the CVV back.
void PeloraCreditCardField::clearCvv() {
  wipeString(creditCardInput_->cvv);
  form().clearCvv();
}

void PeloraCreditCardField::validate(ValidateCallback callback) {
  endEditingQuietly();
  copyBoxTexts();
  viewModel_->validate(*creditCardInput_, false);
  showErrors();
  form().showBrand(creditCardInput_->parsedInfo);
  // The first argument is empty on every call; the result is the list, which is empty when there
  // are no errors.
  if (callback) callback(std::nullopt, creditCardInput_->parsedInfo.errors.value_or(std::vector<InputError>{}));
}

void PeloraCreditCardField::tokenize(const CheckoutTransactionDetails& transactionDetails,
                                     const nlohmann::json& additionalParams, TokenizeCallback callback) {
  endEditingQuietly();
  copyBoxTexts();
  showLoading();
  std::weak_ptr<PeloraCreditCardField> weakSelf = std::static_pointer_cast<PeloraCreditCardField>(shared_from_this());
  // The completion needs the number for errorText, and by then the field may be gone or its record
  // changed. It therefore keeps its own copy in a SecretText.
  auto number = std::make_shared<const SecretText>(creditCardInput_->number);
  try {
    viewModel_->tokenizeCard(
        creditCardInput_, transactionDetails,
        [weakSelf, callback, number](std::optional<std::string> token, std::optional<PLFailure> failure) {
          if (auto self = weakSelf.lock()) {
            self->hideLoading();
            self->clearCvv();
          }
          // Outside the weak check, so the caller gets an answer even if the field has been
          // destroyed meanwhile. It receives the token, or the error text when there is no token.
          if (!callback) return;
          callback(token ? token : CreditCardFieldViewModel::errorText(failure, number->view()));
        });
  } catch (const PLFailure& failure) {
    if (failure.kind() == PLFailure::Kind::invalidInput && onInputValidated) onInputValidated(failure.inputErrors());
    hideLoading();
    if (callback) callback(std::nullopt);
  }
}

void PeloraCreditCardField::createPayment(std::shared_ptr<platform::ViewController> viewController,
                                          const CheckoutTransactionDetails& transactionDetails,
                                          const nlohmann::json& additionalParams, bool forceWebChallenge,
                                          PaymentCallback callback, DeclineFallback declineFallbackDecision) {
  endEditingQuietly();
  copyBoxTexts();
  showLoading();
  std::weak_ptr<PeloraCreditCardField> weakSelf = std::static_pointer_cast<PeloraCreditCardField>(shared_from_this());
  // The closure copies viewController here, before the parameter is moved into the call below,
  // since the decline fallback needs it later.
  auto completion = [weakSelf, callback, declineFallbackDecision,
                     viewController](std::shared_ptr<PLCreatePaymentOutput> output) {
    if (auto self = weakSelf.lock()) {
      self->hideLoading();
      self->clearCvv();
    }
    // When this returns true the completion stops, and the output can reach the callback only
    // through the closure passed in. Calling the callback here too could deliver it twice.
    if (routeToDeclineFallback(output, viewController, declineFallbackDecision, [callback, output] {
          if (callback) callback(output);
        })) {
      return;
    }
    if (callback) callback(output);
  };
  try {
    viewModel_->createPayment(creditCardInput_, transactionDetails, std::move(viewController), forceWebChallenge,
                              completion);
  } catch (const PLFailure& failure) {
    if (failure.kind() == PLFailure::Kind::invalidInput && onInputValidated) onInputValidated(failure.inputErrors());
    showErrors();
    hideLoading();
  }
}

}  // namespace pelora
