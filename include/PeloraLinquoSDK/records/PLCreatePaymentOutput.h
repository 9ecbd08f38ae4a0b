// Result object of a payment (createPayment, the checkout screen, the card field's payment). Adds nothing to
// PLOutput.
#pragma once

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/records/PLOutput.h"

namespace pelora {

class PELORA_EXPORT PLCreatePaymentOutput : public PLOutput {
 public:
  using PLOutput::PLOutput;
};

}  // namespace pelora
