// The embeddable card entry field. Here is what the card-field factory needs of it: a view made with the field
// customization and an empty card input; the text fields, validation and payment come with the card field screens.
#pragma once

#include <memory>

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/records/PeloraFieldCustomization.h"
#include "platform/ui/View.h"

namespace pelora {

class PELORA_EXPORT PeloraCreditCardField : public platform::View {
 public:
  explicit PeloraCreditCardField(std::shared_ptr<PeloraFieldCustomization> customization)
      : customization_(std::move(customization)) {}

  const std::shared_ptr<PeloraFieldCustomization>& customization() const { return customization_; }

 private:
  std::shared_ptr<PeloraFieldCustomization> customization_;
};

}  // namespace pelora
