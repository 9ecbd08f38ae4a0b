// How a declined or failed payment reaches the host's decline fallback, the same for the card field and the checkout
// screen: the fallback gets the result and the view controller to present from, and answers whether to dismiss.
#pragma once

#include <functional>
#include <memory>

#include "PeloraLinquoSDK/payment-ui/CheckoutViewController.h"

namespace pelora {

// Hands `result` to `fallback` when the result is declined or an error and there is a fallback; returns whether it
// did (otherwise nothing is called). The host may answer from any thread and more than once: only its first answer
// counts, and a dismiss runs `onDismiss` on the main queue; backToCheckout runs nothing.
bool routeToDeclineFallback(const std::shared_ptr<PLCreatePaymentOutput>& result,
                            const std::shared_ptr<platform::ViewController>& viewController,
                            const CheckoutViewController::DeclineFallback& fallback, std::function<void()> onDismiss);

}  // namespace pelora
