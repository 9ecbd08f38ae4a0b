// Base of the element customizations: a text font and colour.
//
// Reference semantics (std::shared_ptr): one object may be shared by the façade, the payment flow and the screens.
// The host sets values through the constructors; the setters are for the kit itself. Nothing is validated.
// Main thread only, like the screens that read them.
#pragma once

#include "PeloraLinquoSDK/Export.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

namespace pelora {

class PELORA_EXPORT PeloraBaseCustomization {
 public:
  PeloraBaseCustomization(platform::Font textFont, platform::Color textColor)
      : textFont_(std::move(textFont)), textColor_(textColor) {}
  virtual ~PeloraBaseCustomization() = default;

  const platform::Font& textFont() const { return textFont_; }
  void setTextFont(platform::Font font) { textFont_ = std::move(font); }
  const platform::Color& textColor() const { return textColor_; }
  void setTextColor(platform::Color color) { textColor_ = color; }

 private:
  platform::Font textFont_;
  platform::Color textColor_;
};

}  // namespace pelora
