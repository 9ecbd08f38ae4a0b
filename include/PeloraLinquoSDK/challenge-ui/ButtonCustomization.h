#pragma once

#include "PeloraLinquoSDK/challenge-ui/Customization.h"

namespace pelora {

// Look of one challenge-screen button kind.
class ButtonCustomization : public Customization {
 public:
  std::string backgroundColor;
  int cornerRadius = 0;
};

}  // namespace pelora
