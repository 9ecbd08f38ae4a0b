#pragma once

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/challenge-ui/Customization.h"

namespace pelora {

// Look of the challenge screens' heading label.
class PELORA_EXPORT LabelCustomization : public Customization {
 public:
  std::string headingTextColor;
  std::string headingTextFontName;
  int headingTextFontSize = 0;
};

}  // namespace pelora
