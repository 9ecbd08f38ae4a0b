// The full-screen checkout: a header bar over a table of the user's saved payment methods and the merchant's
// methods, a loading overlay, the wallet sheet, the delete confirmation and the redirect page of alternative
// methods. `PeloraLinquo::checkout` makes it, sets the two callbacks and presents it.
//
// Every result reaches the host exactly once, on the main queue: through the decline fallback (a declined or error
// result, when the host gave one), or through `onCompletion` once the screen has closed. Closing the screen with the
// header's close button calls neither. Main thread only.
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
  // The result, the checkout screen (to present from), and the decision to call once: dismiss closes the screen,
  // backToCheckout leaves it open and unchanged.
  using DeclineFallback = std::function<void(std::shared_ptr<PLCreatePaymentOutput>,
                                             std::shared_ptr<platform::ViewController> checkoutViewController,
                                             std::function<void(CheckoutCompletionAction)> decision)>;

  explicit CheckoutViewController(CheckoutTransactionDetails transactionDetails);
  ~CheckoutViewController() override;

  const CheckoutTransactionDetails& transactionDetails() const;

  // Called with the screen's payment result once the screen has closed; none until set.
  Completion onCompletion;
  // Called instead of onCompletion for a declined or error result when set.
  DeclineFallback onDeclineFallback;

  void viewDidLoad() override;
  // Escape or closing the window: the same as the header's close (nothing while a payment runs, when the loading
  // cover keeps the close button from a person's reach).
  bool performEscape() override;
  // The header's title, else "Checkout".
  std::optional<std::string> windowTitle() const override;
  platform::StatusBarStyle preferredStatusBarStyle() const override { return platform::StatusBarStyle::lightContent; }

  // The screen's workings, inside the kit.
  class Impl;
  Impl& impl() const { return *impl_; }

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace pelora
