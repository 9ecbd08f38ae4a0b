/*
 * Filters payment outcomes and wraps the host's answer in a callback that takes effect once.
 */
#include "PeloraLinquoSDK/payment-ui/DeclineFallbackRouting.h"

#include <atomic>

#include "PeloraLinquoSDK/records/RunOnMain.h"

namespace pelora {

bool routeToDeclineFallback(const std::shared_ptr<PLCreatePaymentOutput>& result,
                            const std::shared_ptr<platform::ViewController>& viewController,
                            const CheckoutViewController::DeclineFallback& fallback, std::function<void()> onDismiss) {
  if (!fallback) return false;
  // A missing result counts as an error, so the fallback can be called with a null result.
  auto outcome = result ? result->result() : PLOutput::PLOutputResult::error;
  if (outcome != PLOutput::PLOutputResult::declined && outcome != PLOutput::PLOutputResult::error) return false;
  auto answered = std::make_shared<std::atomic<bool>>(false);
  fallback(result, viewController, [answered, onDismiss = std::move(onDismiss)](CheckoutCompletionAction action) {
    // exchange returns the earlier value, so of two racing answers just one sees false. The flag
    // is shared because copies of the callback must agree.
    if (answered->exchange(true)) return;
    if (action == CheckoutCompletionAction::dismiss && onDismiss) runOnMain(onDismiss);
  });
  return true;
}

}  // namespace pelora
