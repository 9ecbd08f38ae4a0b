// Look of labels: text font and colour, and the font and colour of headings.
#pragma once

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/records/PeloraBaseCustomization.h"

namespace pelora {

class PELORA_EXPORT PeloraLabelCustomization : public PeloraBaseCustomization {
 public:
  // Note the argument order: heading font before heading colour.
  PeloraLabelCustomization(platform::Font textFont, platform::Color textColor, platform::Font headingTextFont,
                           platform::Color headingTextColor)
      : PeloraBaseCustomization(std::move(textFont), textColor),
        headingTextColor_(headingTextColor),
        headingTextFont_(std::move(headingTextFont)) {}

  const platform::Color& headingTextColor() const { return headingTextColor_; }
  void setHeadingTextColor(platform::Color color) { headingTextColor_ = color; }
  const platform::Font& headingTextFont() const { return headingTextFont_; }
  void setHeadingTextFont(platform::Font font) { headingTextFont_ = std::move(font); }

 private:
  platform::Color headingTextColor_;
  platform::Font headingTextFont_;
};

}  // namespace pelora
