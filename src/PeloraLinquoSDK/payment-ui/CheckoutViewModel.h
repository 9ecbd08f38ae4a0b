// The logic behind the checkout screen: loads the saved and the merchant's payment methods, starts every kind of
// payment the screen offers, asks for the session's payment status after the wallet sheet and after a redirect page,
// deletes saved methods and keeps a loading flag. Everything is reported to one delegate, the screen.
//
// Threads: called on the main thread; every report reaches the delegate on the main thread (a card payment that
// ends on the ACS client's queue is handed over to the main queue). Completions hold the view model weakly and the
// view model holds its delegate weakly, so an answer that arrives after the screen is gone changes nothing.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PeloraLinquoSDK/gateway/PLAPMsOutput.h"
#include "PeloraLinquoSDK/gateway/PLUPOsOutput.h"
#include "PeloraLinquoSDK/records/CheckoutTransactionDetails.h"
#include "PeloraLinquoSDK/records/PLCreatePaymentOutput.h"
#include "PeloraLinquoSDK/records/PLFailure.h"
#include "PeloraLinquoSDK/records/PLInput.h"

namespace pelora {

namespace platform {
class ViewController;
}
class APMInput;
class CreditCardFieldViewModel;
class CreditCardInput;
class InputIndexable;
class UPOCardInput;

class CheckoutViewModelDelegate {
 public:
  virtual ~CheckoutViewModelDelegate() = default;
  // Both lists (each may be absent) and no failure, or no lists and the failure.
  virtual void onPaymentMethodsLoaded(const std::optional<PLUPOsOutput>& upos, const std::optional<PLAPMsOutput>& apms,
                                      const std::optional<PLFailure>& failure) = 0;
  virtual void onPaymentCompleted(const std::shared_ptr<PLOutput>& output) = 0;
  // isLoading was assigned; the handler reads it (and so must be idempotent).
  virtual void onLoadingStateChanged() = 0;
  virtual void onUPOInputValidated(const std::shared_ptr<UPOCardInput>& input) = 0;
  virtual void onCardInputValidated(const std::shared_ptr<CreditCardInput>& input) = 0;
  // The view controller the model presents from (the redirect page, the card payment's 3-D Secure screens).
  virtual std::shared_ptr<platform::ViewController> presentingViewController() = 0;
};

class CheckoutViewModel : public std::enable_shared_from_this<CheckoutViewModel> {
 public:
  explicit CheckoutViewModel(CheckoutTransactionDetails transactionDetails);
  ~CheckoutViewModel();

  std::shared_ptr<CheckoutViewModelDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<CheckoutViewModelDelegate> delegate) { delegate_ = std::move(delegate); }
  // True from the start of a list load, a payment, a deletion or a status query until its answer is in. Every
  // operation that sends something is refused meanwhile: a second press of Pay must not start a second payment, whose
  // refusal would then end the checkout while the first one goes through.
  bool isLoading() const { return isLoading_; }
  const CheckoutTransactionDetails& transactionDetails() const { return transactionDetails_; }
  const std::shared_ptr<CreditCardFieldViewModel>& creditCardFieldViewModel() const { return creditCardFieldViewModel_; }
  // Payment-method code to logo address, filled while merchant rows are built and read for saved rows.
  std::map<std::string, std::string>& apmLogoCache() { return apmLogoCache_; }

  // Saved methods first; the merchant list only when the saved list came.
  void loadPaymentMethods();
  // The new-card row's input.
  void payWithCard(const std::shared_ptr<CreditCardInput>& input);
  // A saved method: `input` is the row's saved-card input for a card, otherwise absent.
  void payWithUPO(const PLUPOsOutput::PaymentMethod& paymentMethod, const std::shared_ptr<InputIndexable>& input);
  // A saved method that is not a card (a body of the model's own, not the guarded entry).
  void payWithSavedMethod(const PLUPOsOutput::PaymentMethod& paymentMethod);
  // A merchant method by its code, with the values of its fields and the save choice.
  void payWithAPM(const std::string& paymentMethod, const std::shared_ptr<APMInput>& input);
  // The same with the values taken out of the input: (field name, value) in field order, absent without an input.
  using APMFieldValue = std::pair<std::string, std::string>;
  void payWithAPMFields(const std::string& paymentMethod, std::optional<bool> shouldSave,
                        const std::optional<std::vector<APMFieldValue>>& fields);
  // The payment data of an authorised wallet token. `answered` (when given) takes the answer in place of the
  // delegate, so that the wallet sheet hears the outcome first; it gets an error result (10002) when the data is
  // not UTF-8 or no usable answer came.
  void payWithApplePay(const std::string& paymentData,
                       std::function<void(std::shared_ptr<PLCreatePaymentOutput>)> answered = nullptr);
  // The session's payment result. With `paymentSent` a missing answer is an error result (10002) rather than
  // silence, because a payment went out and must end with a result.
  void getPaymentStatus(bool paymentSent = false);
  // Deletes a saved method, then loads the lists again whatever the answer.
  void deleteUPO(const std::string& userPaymentOptionId);
  // The session's payment input with `paymentOption`: challenge time-out 10 minutes, request time-out 40 seconds.
  PLInput createInput(const PLPaymentOption& paymentOption) const;

  // The saved-card input check: fills input.parsedInfo.errors, true when there is none.
  static bool validate(UPOCardInput& input, bool isExpiryOptional);

  // The language and region the lists are asked for: the device's, "en" and "US" when it has none.
  static std::string languageCode();
  static std::string regionCode();

 private:
  void setLoading(bool loading);
  // True (and logged) when `operation` must wait for the operation under way.
  bool refusedWhileLoading(const char* operation) const;
  void onSavedMethodsLoaded(std::optional<PLUPOsOutput> upos, std::optional<PLFailure> failure);
  // The clientPayment.do bodies of the saved non-card and the alternative methods.
  void payWithoutCard(PLPaymentOption option);
  void alternativePaymentCompletion(const std::shared_ptr<PLCreatePaymentOutput>& output);
  void openRedirectPage(const std::string& url);
  std::function<void(std::shared_ptr<PLCreatePaymentOutput>)> paymentCompletion();

  std::weak_ptr<CheckoutViewModelDelegate> delegate_;
  bool isLoading_ = false;
  CheckoutTransactionDetails transactionDetails_;
  std::shared_ptr<CreditCardFieldViewModel> creditCardFieldViewModel_;
  std::map<std::string, std::string> apmLogoCache_;
};

}  // namespace pelora
