// Look of a text box: text font and colour, background, border colour and width, corner radius (points).
#pragma once

#include <cstdint>

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/records/PeloraBaseCustomization.h"

namespace pelora {

class PELORA_EXPORT PeloraTextBoxCustomization : public PeloraBaseCustomization {
 public:
  // Note the argument order: the background colour comes first.
  PeloraTextBoxCustomization(platform::Color backgroundColor, platform::Font textFont, platform::Color textColor,
                             platform::Color borderColor, std::int64_t cornerRadius, std::int64_t borderWidth)
      : PeloraBaseCustomization(std::move(textFont), textColor),
        backgroundColor_(backgroundColor),
        borderColor_(borderColor),
        cornerRadius_(cornerRadius),
        borderWidth_(borderWidth) {}

  const platform::Color& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(platform::Color color) { backgroundColor_ = color; }
  const platform::Color& borderColor() const { return borderColor_; }
  void setBorderColor(platform::Color color) { borderColor_ = color; }
  std::int64_t cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(std::int64_t radius) { cornerRadius_ = radius; }
  std::int64_t borderWidth() const { return borderWidth_; }
  void setBorderWidth(std::int64_t width) { borderWidth_ = width; }

 private:
  platform::Color backgroundColor_;
  platform::Color borderColor_;
  std::int64_t cornerRadius_;
  std::int64_t borderWidth_;
};

}  // namespace pelora
