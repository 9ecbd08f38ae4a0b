/*
 * A single stateless function that makes the payment input in one constructor call and leaves the
 * details unchanged.
 */
#include "PeloraLinquoSDK/payment-ui/CheckoutTransactionDetailsToPLInput.h"

namespace pelora {

PLInput CheckoutTransactionDetailsToPLInput::map(const CheckoutTransactionDetails& details,
                                                 const PLPaymentOption& paymentOption) {
  // The arguments go by position. The two time-outs share a type, so swapping them would still
  // compile.
  return PLInput(details.sessionToken(), details.merchantId(), details.applePayMerchantId(), details.merchantSiteId(),
                 details.currency(), details.amount(), paymentOption, details.userTokenId(), details.clientUniqueId(),
                 details.clientRequestId(), details.customData(), details.billingAddress(), details.shippingAddress(),
                 details.userDetails(), details.merchantDetails(), details.dynamicDescriptor(), challengeTimeoutMinutes,
                 requestTimeoutSeconds);
}

}  // namespace pelora
