// Builds the payment input of the card field and the checkout from the checkout transaction details and a payment
// option: the details' own members, the given option, and the kit's fixed time-outs (10 minutes for a challenge, 40
// seconds per request). The details' own payment option, country override and forceWebChallenge are not used.
#pragma once

#include "PeloraLinquoSDK/records/CheckoutTransactionDetails.h"
#include "PeloraLinquoSDK/records/PLInput.h"
#include "PeloraLinquoSDK/records/PLPaymentOption.h"

namespace pelora {

class CheckoutTransactionDetailsToPLInput {
 public:
  static constexpr std::int64_t challengeTimeoutMinutes = 10;
  static constexpr std::int64_t requestTimeoutSeconds = 40;

  static PLInput map(const CheckoutTransactionDetails& details, const PLPaymentOption& paymentOption);
};

}  // namespace pelora
