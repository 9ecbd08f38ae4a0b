#include "PeloraLinquoSDK/payment-ui/PeloraCreditCardField.h"

#include <atomic>

#include "PeloraLinquoSDK/payment-ui/CardTextFormatting.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardTextField.h"
#include "PeloraLinquoSDK/payment-ui/ExpiryDateTextField.h"
#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"
#include "PeloraLinquoSDK/records/KitResources.h"
#include "PeloraLinquoSDK/records/ViewPinning.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ResourceBundle.h"
#include "platform/ui/StackView.h"

namespace pelora {
namespace {

// Texts of the host application's main bundle, with the English text as key and fallback.
std::string localized(const char* key) { return platform::ResourceBundle::main().localizedString(key); }

const char* messageKey(InputError error) {
  switch (error) {
    case InputError::numberEmpty:
      return "Please fill the credit card number";
    case InputError::creditCardInvalid:
      return "Please enter a valid card number";
    case InputError::expiryEmpty:
      return "Please fill the expiry date";
    case InputError::expiryInvalid:
      return "Invalid expiration date";
    case InputError::cvvEmpty:
      return "Please fill the CVV";
    case InputError::cvvInvalid:
      return "CVV is invalid";
    case InputError::holderNameEmpty:
      return "Please fill the card holder name";
    case InputError::holderNameInvalid:
      return "Invalid cardholder name";
  }
  return "";
}

constexpr std::size_t defaultCvvLength = 3;

}  // namespace

std::shared_ptr<PeloraCreditCardField> PeloraCreditCardField::create(
    std::shared_ptr<PeloraFieldCustomization> customization) {
  auto field = std::make_shared<PeloraCreditCardField>(std::move(customization));
  field->setUp();
  return field;
}

PeloraCreditCardField::PeloraCreditCardField(std::shared_ptr<PeloraFieldCustomization> customization)
    : PeloraField(std::move(customization)),
      creditCardInput_(std::make_shared<CreditCardInput>("", "", "", "", false)),
      viewModel_(std::make_shared<CreditCardFieldViewModel>(SourceApplication::fields)) {}

PeloraCreditCardField::~PeloraCreditCardField() = default;

void PeloraCreditCardField::setUp() {
  PeloraField::setUp();
  setupUI();
}

const std::shared_ptr<LabeledTextField>& PeloraCreditCardField::holderNameField() {
  if (!holderNameField_) {
    holderNameField_ = LabeledTextField::make(localized("Cardholder Name"), localized("John Smith"), false)
                           ->applyCustomization(customization());
  }
  return holderNameField_;
}

const std::shared_ptr<CreditCardTextField>& PeloraCreditCardField::numberField() {
  if (!numberField_) {
    numberField_ = CreditCardTextField::make(localized("Card Number"), localized("1234-5678-1234-5678"));
    numberField_->applyCustomization(customization());
  }
  return numberField_;
}

const std::shared_ptr<ExpiryDateTextField>& PeloraCreditCardField::expiryField() {
  if (!expiryField_) {
    expiryField_ = ExpiryDateTextField::make(localized("Expiry Date"), localized("12/23"));
    expiryField_->applyCustomization(customization());
  }
  return expiryField_;
}

const std::shared_ptr<LabeledTextField>& PeloraCreditCardField::cvvField() {
  if (!cvvField_) {
    cvvField_ = LabeledTextField::make(localized("CVV"), localized("123"), true, defaultCvvLength)
                    ->applyCustomization(customization());
  }
  return cvvField_;
}

const std::shared_ptr<platform::View>& PeloraCreditCardField::loadingView() {
  if (!loadingView_) {
    loadingView_ = platform::View::make();
    loadingView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    loadingView_->setBackgroundColor(platform::Color::black().withAlphaComponent(0.45));
    auto spinner = std::make_shared<platform::ActivityIndicatorView>(platform::ActivityIndicatorView::Style::large);
    spinner->setTranslatesAutoresizingMaskIntoConstraints(false);
    spinner->setColor(platform::Color::white());
    spinner->setLayoutHint(platform::LayoutHint::centered);
    loadingView_->addSubview(spinner);
    platform::LayoutConstraint::activate({
        spinner->centerXAnchor().constraintEqualTo(loadingView_->centerXAnchor()),
        spinner->centerYAnchor().constraintEqualTo(loadingView_->centerYAnchor()),
        spinner->widthAnchor().constraintEqualToConstant(30),
        spinner->heightAnchor().constraintEqualToConstant(30),
    });
    spinner->startAnimating();
  }
  return loadingView_;
}

const std::vector<std::shared_ptr<LabeledTextField>>& PeloraCreditCardField::fields() {
  if (fields_.empty()) fields_ = {holderNameField(), numberField(), expiryField(), cvvField()};
  return fields_;
}

void PeloraCreditCardField::setupUI() {
  auto row = sideBySide(expiryField(), cvvField());
  stackView()->addArrangedSubview(holderNameField());
  stackView()->addArrangedSubview(numberField());
  stackView()->addArrangedSubview(row);

  std::weak_ptr<PeloraCreditCardField> weakSelf = std::static_pointer_cast<PeloraCreditCardField>(shared_from_this());
  auto wire = [weakSelf](InputError emptyError, InputError invalidError) {
    return [weakSelf, emptyError, invalidError](bool hasFocus) {
      if (auto self = weakSelf.lock()) self->boxChanged(hasFocus, emptyError, invalidError);
    };
  };
  holderNameField()->onInputUpdated = wire(InputError::holderNameEmpty, InputError::holderNameInvalid);
  expiryField()->onInputUpdated = wire(InputError::expiryEmpty, InputError::expiryInvalid);
  cvvField()->onInputUpdated = wire(InputError::cvvEmpty, InputError::cvvInvalid);
  numberField()->onInputUpdated = [weakSelf](bool hasFocus) {
    if (auto self = weakSelf.lock()) self->numberChanged(hasFocus);
  };
}

void PeloraCreditCardField::boxChanged(bool hasFocus, InputError emptyError, InputError invalidError) {
  if (!hasFocus && ignoreFocusEvent_) return;
  inputChanged(emptyError, invalidError, !hasFocus, hasFocus);
}

void PeloraCreditCardField::numberChanged(bool hasFocus) {
  if (!hasFocus && ignoreFocusEvent_) return;
  inputChanged(InputError::numberEmpty, InputError::creditCardInvalid, true, hasFocus);
}

void PeloraCreditCardField::inputChanged(InputError emptyError, InputError invalidError, bool validate, bool hasFocus) {
  auto& errors = creditCardInput_->parsedInfo.errors;
  if (errors) std::erase_if(*errors, [&](InputError e) { return e == emptyError || e == invalidError; });
  showErrors();
  copyBoxTexts();
  if (validate) {
    // ignoreEmpty: while typing, and on leaving a box, empty boxes are not reported.
    viewModel_->parseCreditCardInfo(*creditCardInput_, hasFocus, true);
    showErrors();
    if (onInputValidated) onInputValidated(creditCardInput_->parsedInfo.errors);
  }
  // The logo is read from the bundle only when the brand changes: this runs on every keystroke.
  const auto& icon = creditCardInput_->parsedInfo.icon;
  if (icon != shownIcon_) {
    numberField()->setIcon(icon ? kitResources().image(*icon) : std::nullopt);
    shownIcon_ = icon;
  }
  updateCvvLimit();
  if (onInputUpdated) onInputUpdated(hasFocus);
}

void PeloraCreditCardField::copyBoxTexts() {
  creditCardInput_->cardHolderName = holderNameField()->textField()->text();
  creditCardInput_->number = onlyDigits(numberField()->textField()->text());
  creditCardInput_->cvv = cvvField()->textField()->text();
  creditCardInput_->expiry = expiryField()->textField()->text();
}

void PeloraCreditCardField::showErrors() {
  std::vector<std::shared_ptr<LabeledTextField>> left = fields();
  auto boxOf = [this](InputError error) -> std::shared_ptr<LabeledTextField> {
    switch (error) {
      case InputError::numberEmpty:
      case InputError::creditCardInvalid:
        return numberField();
      case InputError::expiryEmpty:
      case InputError::expiryInvalid:
        return expiryField();
      case InputError::cvvEmpty:
      case InputError::cvvInvalid:
        return cvvField();
      case InputError::holderNameEmpty:
      case InputError::holderNameInvalid:
        return holderNameField();
    }
    return nullptr;
  };
  if (const auto& errors = creditCardInput_->parsedInfo.errors) {
    for (InputError error : *errors) {
      auto box = boxOf(error);
      if (!box) continue;
      box->setError(localized(messageKey(error)));
      std::erase(left, box);
    }
  }
  for (const auto& box : left) box->setError(std::nullopt);
}

void PeloraCreditCardField::updateCvvLimit() {
  // The brand decides: an American Express code has 4 digits.
  auto length = creditCardInput_->parsedInfo.cvvLength;
  cvvField()->setMaxLength(length && *length > 0 ? static_cast<std::size_t>(*length) : defaultCvvLength);
}

void PeloraCreditCardField::endEditingQuietly() {
  ignoreFocusEvent_ = true;
  endEditing(true);
  ignoreFocusEvent_ = false;
}

void PeloraCreditCardField::showLoading() {
  addSubview(loadingView());
  pinEdges(loadingView(), 0, 0, 0, 0);
}

void PeloraCreditCardField::hideLoading() {
  if (loadingView_) loadingView_->removeFromSuperview();
}

void PeloraCreditCardField::clearCvv() {
  creditCardInput_->cvv.clear();
  cvvField()->textField()->setText("");
}

void PeloraCreditCardField::validate(ValidateCallback callback) {
  endEditingQuietly();
  copyBoxTexts();
  viewModel_->validate(*creditCardInput_, false);
  showErrors();
  updateCvvLimit();
  if (callback) callback(std::nullopt, creditCardInput_->parsedInfo.errors.value_or(std::vector<InputError>{}));
}

void PeloraCreditCardField::tokenize(const CheckoutTransactionDetails& transactionDetails,
                                     const nlohmann::json& additionalParams, TokenizeCallback callback) {
  endEditingQuietly();
  copyBoxTexts();
  showLoading();
  std::weak_ptr<PeloraCreditCardField> weakSelf = std::static_pointer_cast<PeloraCreditCardField>(shared_from_this());
  std::string number = creditCardInput_->number;
  try {
    viewModel_->tokenizeCard(
        creditCardInput_, transactionDetails,
        [weakSelf, callback, number](std::optional<std::string> token, std::optional<PLFailure> failure) {
          if (auto self = weakSelf.lock()) {
            self->hideLoading();
            self->clearCvv();
          }
          if (!callback) return;
          callback(token ? token : CreditCardFieldViewModel::errorText(failure, number));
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
  auto completion = [weakSelf, callback, declineFallbackDecision,
                     viewController](std::shared_ptr<PLCreatePaymentOutput> output) {
    if (auto self = weakSelf.lock()) {
      self->hideLoading();
      self->clearCvv();
    }
    auto result = output ? output->result() : PLOutput::PLOutputResult::error;
    bool failed = result == PLOutput::PLOutputResult::declined || result == PLOutput::PLOutputResult::error;
    if (failed && declineFallbackDecision) {
      // The host may answer more than once; only the first dismiss reaches the callback.
      auto answered = std::make_shared<std::atomic<bool>>(false);
      declineFallbackDecision(output, viewController,
                              [callback, output, answered](PeloraLinquo::CheckoutCompletionAction action) {
                                if (answered->exchange(true)) return;
                                if (action == PeloraLinquo::CheckoutCompletionAction::dismiss && callback) {
                                  callback(output);
                                }
                              });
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
