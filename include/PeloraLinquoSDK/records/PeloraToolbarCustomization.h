// Look of a header or navigation bar: title text, font and colour, bar background.
#pragma once

#include <string>

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/records/PeloraBaseCustomization.h"

namespace pelora {

// Adds a title text and a bar background to the font and text colour kept in the base, which here
// apply to the title. PeloraUICustomization holds the object by shared_ptr, so its setters change
// what every holder reads.
class PELORA_EXPORT PeloraToolbarCustomization : public PeloraBaseCustomization {
 public:
  PeloraToolbarCustomization(std::string headerText, platform::Font textFont, platform::Color textColor,
                             platform::Color backgroundColor)
      : PeloraBaseCustomization(std::move(textFont), textColor),
        backgroundColor_(backgroundColor),
        headerText_(std::move(headerText)) {}

  const platform::Color& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(platform::Color color) { backgroundColor_ = color; }
  const std::string& headerText() const { return headerText_; }
  // Replaces the text in place, so a reference obtained earlier from headerText() then reads the
  // new title.
  void setHeaderText(std::string text) { headerText_ = std::move(text); }

 private:
  platform::Color backgroundColor_;
  std::string headerText_;
};

}  // namespace pelora
