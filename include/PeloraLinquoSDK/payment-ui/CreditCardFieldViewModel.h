// The card-form logic behind the card field and the checkout's new-card row, open to a host that draws its own card
// form: checks a CreditCardInput (filling its parsedInfo: the errors in the order expiry, number, holder name, CVV;
// the brand's logo name; the brand's CVV length) and hands a valid card to the kit's guarded tokenization or payment.
//
// Main thread only. Completions arrive on the main queue. Once a tokenization or payment has ended (any outcome) the
// input's CVV is cleared. Card data never reaches a log line or an error text.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/gateway/SourceApplication.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardInput.h"
#include "PeloraLinquoSDK/records/CheckoutTransactionDetails.h"
#include "PeloraLinquoSDK/records/PLCreatePaymentOutput.h"
#include "PeloraLinquoSDK/records/PLFailure.h"

namespace pelora {

namespace platform {
class ViewController;
}

class PELORA_EXPORT CreditCardFieldViewModel {
 public:
  // The token, or an error text (the gateway answer of an internal failure, as text), or neither.
  using TokenizeCallback = std::function<void(std::optional<std::string> token, std::optional<std::string> errorText)>;
  // The token or the failure, as the guarded entry reports them.
  using TokenizeResult = std::function<void(std::optional<std::string> token, std::optional<PLFailure> failure)>;
  using PaymentCompletion = std::function<void(std::shared_ptr<PLCreatePaymentOutput>)>;

  explicit CreditCardFieldViewModel(SourceApplication source) : source_(source) {}
  virtual ~CreditCardFieldViewModel() = default;

  // A model for the card-field surface.
  static std::shared_ptr<CreditCardFieldViewModel> modelForRN();

  SourceApplication source() const { return source_; }

  // With focus: refreshes only the brand's icon and CVV length. Without: validates (the errors are written).
  virtual void parseCreditCardInfo(CreditCardInput& input, bool hasFocus, bool ignoreEmpty);

  // Fills parsedInfo (errors always a list) and returns whether there is no error. `ignoreEmpty`: empty values are
  // not reported.
  bool validate(CreditCardInput& input, bool ignoreEmpty) const;

  // Validates (throws PLFailure::invalidInput with the errors, sending nothing), then tokenizes the card through the
  // kit's guarded entry for the card field. A refused start (kit not set up, or busy) calls back with neither.
  virtual void tokenize(const std::shared_ptr<CreditCardInput>& input, const CheckoutTransactionDetails& details,
                        TokenizeCallback callback);

  // ---- Inside the kit ----

  // tokenize() with the entry's own answer (token and failure); what the card field uses.
  void tokenizeCard(const std::shared_ptr<CreditCardInput>& input, const CheckoutTransactionDetails& details,
                    TokenizeResult completion);
  // Validates (throws PLFailure::invalidInput, sending nothing), then pays through the kit's guarded payment entry
  // with `viewController` to present from, tagged with source(). Without a view controller nothing is sent and the
  // completion gets an error output (10002 "Internal error").
  void createPayment(const std::shared_ptr<CreditCardInput>& input, const CheckoutTransactionDetails& details,
                     std::shared_ptr<platform::ViewController> viewController, bool forceWebChallenge,
                     PaymentCompletion completion);

  // The error text of a tokenization failure: the raw gateway answer of an internal failure as JSON text, with the
  // given card number and any value under a key named like "cvv" taken out; absent otherwise.
  static std::optional<std::string> errorText(const std::optional<PLFailure>& failure, std::string_view cardNumber);

 private:
  PLInput paymentInput(const CreditCardInput& input, const CheckoutTransactionDetails& details) const;

  SourceApplication source_;
};

}  // namespace pelora
