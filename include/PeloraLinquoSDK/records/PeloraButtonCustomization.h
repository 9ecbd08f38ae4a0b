// Look of a button: text font and colour, background, corner radius in points.
#pragma once

#include <cstdint>

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/records/PeloraBaseCustomization.h"

namespace pelora {

// Adds a fill colour and a corner radius to the font and text colour kept in the base.
// PeloraUICustomization holds these objects by shared_ptr under a button type's key, so a change
// made through a setter is seen by every holder of the same object.
class PELORA_EXPORT PeloraButtonCustomization : public PeloraBaseCustomization {
 public:
  PeloraButtonCustomization(platform::Font textFont, platform::Color textColor, platform::Color backgroundColor,
                            std::int64_t cornerRadius)
      : PeloraBaseCustomization(std::move(textFont), textColor),
        backgroundColor_(backgroundColor),
        cornerRadius_(cornerRadius) {}

  const platform::Color& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(platform::Color color) { backgroundColor_ = color; }
  std::int64_t cornerRadius() const { return cornerRadius_; }
  // Any number is stored as given, zero and negative included.
  void setCornerRadius(std::int64_t radius) { cornerRadius_ = radius; }

 private:
  platform::Color backgroundColor_;
  std::int64_t cornerRadius_;
};

}  // namespace pelora
