// Entry point of the embeddable card field: its own set-up, its customization and the field factory.
// Static members only; main thread.
#pragma once

#include <memory>

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/payment-ui/PeloraCreditCardField.h"
#include "PeloraLinquoSDK/records/PeloraFieldCustomization.h"

namespace pelora {

class PELORA_EXPORT PeloraFields {
 public:
  PeloraFields() = delete;

  // Runs the kit's set-up with the field customization (which also becomes PeloraLinquo's customization), keeps
  // the customization and allows fields to be made.
  static void setup(PeloraLinquo::Environment environment, std::shared_ptr<PeloraFieldCustomization> customization);
  static std::shared_ptr<PeloraFieldCustomization> customization();
  // Touches neither PeloraLinquo's customization nor the set-up state.
  static void setCustomization(std::shared_ptr<PeloraFieldCustomization> customization);
  // A new field; throws PLFailure::notSetup() before setup() or while the customization is none.
  static std::shared_ptr<PeloraCreditCardField> createCreditCardField();
};

}  // namespace pelora
