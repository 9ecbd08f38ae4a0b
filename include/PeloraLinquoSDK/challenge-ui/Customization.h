// Base of the EMV UI customization records of the challenge screens: text font name, colour (hex text) and size.
#pragma once

#include <string>

#include "PeloraLinquoSDK/Export.h"

namespace pelora {

class PELORA_EXPORT Customization {
 public:
  virtual ~Customization() = default;
  std::string textFontName;
  std::string textColor;
  int textFontSize = 0;
};

}  // namespace pelora
