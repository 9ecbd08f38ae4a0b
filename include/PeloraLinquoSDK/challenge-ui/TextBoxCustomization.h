#pragma once

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/challenge-ui/Customization.h"

namespace pelora {

// Look of the text challenge's answer field.
class PELORA_EXPORT TextBoxCustomization : public Customization {
 public:
  int borderWidth = 0;
  std::string borderColor;
  int cornerRadius = 0;
};

}  // namespace pelora
