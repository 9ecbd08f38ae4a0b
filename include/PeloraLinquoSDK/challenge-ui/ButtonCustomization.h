#pragma once

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/challenge-ui/Customization.h"

namespace pelora {

// Look of one challenge-screen button kind.
class PELORA_EXPORT ButtonCustomization : public Customization {
 public:
  std::string backgroundColor;
  int cornerRadius = 0;
};

}  // namespace pelora
