// The full-screen checkout screen. Here is what the entry point needs of it: it is made from the checkout transaction
// details and carries the host's two callbacks; the screen's contents come with the checkout screens.
#pragma once

#include <functional>
#include <memory>

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/records/CheckoutTransactionDetails.h"
#include "PeloraLinquoSDK/records/PLCreatePaymentOutput.h"
#include "platform/ui/ViewController.h"

namespace pelora {

// The host's answer to a declined or failed checkout payment.
enum class CheckoutCompletionAction { dismiss, backToCheckout };

class PELORA_EXPORT CheckoutViewController : public platform::ViewController {
 public:
  using Completion = std::function<void(std::shared_ptr<PLCreatePaymentOutput>)>;
  using DeclineFallback = std::function<void(std::shared_ptr<PLCreatePaymentOutput>,
                                             std::shared_ptr<platform::ViewController> checkoutViewController,
                                             std::function<void(CheckoutCompletionAction)> decision)>;

  explicit CheckoutViewController(CheckoutTransactionDetails transactionDetails)
      : transactionDetails_(std::move(transactionDetails)) {}

  const CheckoutTransactionDetails& transactionDetails() const { return transactionDetails_; }

  // Called with the screen's payment results; none until set.
  Completion onCompletion;
  // Called first for a declined or error result when set: dismiss closes the screen and then calls onCompletion,
  // backToCheckout leaves it open.
  DeclineFallback onDeclineFallback;

 private:
  CheckoutTransactionDetails transactionDetails_;
};

}  // namespace pelora
