#pragma once

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/challenge-ui/Customization.h"

namespace pelora {

// Look of the challenge screens' navigation bar.
class PELORA_EXPORT ToolbarCustomization : public Customization {
 public:
  std::string backgroundColor;
  std::string headerText;
};

}  // namespace pelora
