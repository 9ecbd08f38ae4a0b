#pragma once

#include "PeloraLinquoSDK/challenge-ui/Customization.h"

namespace pelora {

// Look of the text challenge's answer field.
class TextBoxCustomization : public Customization {
 public:
  int borderWidth = 0;
  std::string borderColor;
  int cornerRadius = 0;
};

}  // namespace pelora
