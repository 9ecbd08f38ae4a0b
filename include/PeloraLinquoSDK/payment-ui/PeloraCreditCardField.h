// The embeddable card entry view a host places in its own screen: four boxes (card holder, card number, expiry, CVV)
// that format and check what is typed, the detected brand's logo, an error line under each box, and validation,
// tokenization and payment of the typed card. Get one from PeloraFields::createCreditCardField().
//
// Main thread only. Every host callback (onInputUpdated, onInputValidated, the tokenize and payment callbacks and the
// decline fallback) runs on the main queue and is called at most once per event. Once a tokenization or payment has
// ended, whatever its outcome, the CVV box and the CVV of creditCardInput() are cleared. The card number and CVV are
// never logged and never part of an error text.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardFieldViewModel.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardInput.h"
#include "PeloraLinquoSDK/payment-ui/PeloraField.h"
#include "PeloraLinquoSDK/records/CheckoutTransactionDetails.h"
#include "PeloraLinquoSDK/records/InputError.h"
#include "PeloraLinquoSDK/records/PLCreatePaymentOutput.h"

namespace pelora {

class CardForm;
class LabeledTextField;
class CreditCardTextField;
class ExpiryDateTextField;
class LoadingOverlay;

class PELORA_EXPORT PeloraCreditCardField : public PeloraField {
 public:
  using ValidateCallback =
      std::function<void(std::optional<std::string> text, std::optional<std::vector<InputError>> errors)>;
  using TokenizeCallback = std::function<void(std::optional<std::string> tokenOrErrorText)>;
  using PaymentCallback = std::function<void(std::shared_ptr<PLCreatePaymentOutput>)>;
  // Called for a declined or error result: answer dismiss to receive it in the payment callback, backToCheckout to
  // keep the field for another attempt (the payment callback is then not called).
  using DeclineFallback = std::function<void(std::shared_ptr<PLCreatePaymentOutput>,
                                             std::shared_ptr<platform::ViewController> viewController,
                                             std::function<void(PeloraLinquo::CheckoutCompletionAction)> decision)>;

  // A built field with `customization` (the default look when null).
  static std::shared_ptr<PeloraCreditCardField> create(std::shared_ptr<PeloraFieldCustomization> customization);

  explicit PeloraCreditCardField(std::shared_ptr<PeloraFieldCustomization> customization);
  ~PeloraCreditCardField() override;

  // After every processed change of a box, with whether that box still has focus.
  std::function<void(bool hasFocus)> onInputUpdated;
  // With the current error list, right after the field validated the input.
  std::function<void(std::optional<std::vector<InputError>> errors)> onInputValidated;

  // The texts of the last processed change and the last parse result (the number as digits only).
  const std::shared_ptr<CreditCardInput>& creditCardInput() const { return creditCardInput_; }
  const std::shared_ptr<CreditCardFieldViewModel>& viewModel() const { return viewModel_; }
  // Set only while the field ends editing itself, so the resulting focus losses are not processed.
  bool ignoreFocusEvent() const { return ignoreFocusEvent_; }

  // Checks every box (empty ones included), shows the messages under the boxes and calls back with no text and the
  // error list (empty when the card is valid). Does not call onInputValidated or onInputUpdated.
  void validate(ValidateCallback callback);

  // Invalid input: onInputValidated with the errors, then the callback with nothing. Otherwise the card's temporary
  // token, or the gateway's answer as text for a gateway failure, or nothing (not set up, busy, other failures).
  // `additionalParams` is not used.
  void tokenize(const CheckoutTransactionDetails& transactionDetails, const nlohmann::json& additionalParams,
                TokenizeCallback callback);

  // Invalid input: the messages show, onInputValidated gets the errors, and the callback is not called. Otherwise pays
  // with the card, presenting any 3-D Secure screen from `viewController`, and calls back once with the result (see
  // DeclineFallback). `additionalParams` is not used.
  void createPayment(std::shared_ptr<platform::ViewController> viewController,
                     const CheckoutTransactionDetails& transactionDetails, const nlohmann::json& additionalParams,
                     bool forceWebChallenge, PaymentCallback callback,
                     DeclineFallback declineFallbackDecision = nullptr);

  // ---- The field's parts (made on first use) ----
  const std::shared_ptr<LabeledTextField>& holderNameField();
  const std::shared_ptr<CreditCardTextField>& numberField();
  const std::shared_ptr<ExpiryDateTextField>& expiryField();
  const std::shared_ptr<LabeledTextField>& cvvField();
  const std::shared_ptr<platform::View>& loadingView();
  // holder, number, expiry, CVV.
  const std::vector<std::shared_ptr<LabeledTextField>>& fields();

  // Lays out the boxes and wires them.
  virtual void setupUI();

 protected:
  void setUp() override;

 private:
  CardForm& form();
  void inputChanged(InputError emptyError, InputError invalidError, bool validate, bool hasFocus);
  void copyBoxTexts();
  void showErrors();
  void endEditingQuietly();
  void showLoading();
  void hideLoading();
  void clearCvv();

  std::shared_ptr<CreditCardInput> creditCardInput_;
  std::shared_ptr<CreditCardFieldViewModel> viewModel_;
  bool ignoreFocusEvent_ = false;
  std::unique_ptr<CardForm> form_;
  std::unique_ptr<LoadingOverlay> loading_;
};

}  // namespace pelora
