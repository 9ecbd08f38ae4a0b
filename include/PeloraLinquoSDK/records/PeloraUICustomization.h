// The host's look for the kit's own screens (checkout header, web 3-D Secure page bar); the native challenge screens
// do not use it. Reference semantics (std::shared_ptr), shared by the façade, the flow and the screens; nothing is
// validated; the setters are for the kit itself. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/records/PeloraButtonCustomization.h"
#include "PeloraLinquoSDK/records/PeloraButtonType.h"
#include "PeloraLinquoSDK/records/PeloraLabelCustomization.h"
#include "PeloraLinquoSDK/records/PeloraTextBoxCustomization.h"
#include "PeloraLinquoSDK/records/PeloraToolbarCustomization.h"
#include "platform/ui/Image.h"

namespace pelora {

class PELORA_EXPORT PeloraUICustomization {
 public:
  // The three customization objects must be given (non-null); buttonCustomizations starts empty.
  PeloraUICustomization(std::optional<platform::Image> logo,
                        std::shared_ptr<PeloraToolbarCustomization> toolbarCustomization,
                        std::shared_ptr<PeloraLabelCustomization> labelCustomization,
                        std::shared_ptr<PeloraTextBoxCustomization> textBoxCustomization)
      : logo_(std::move(logo)),
        toolbarCustomization_(std::move(toolbarCustomization)),
        labelCustomization_(std::move(labelCustomization)),
        textBoxCustomization_(std::move(textBoxCustomization)) {}
  virtual ~PeloraUICustomization() = default;

  const std::optional<platform::Image>& logo() const { return logo_; }
  const std::shared_ptr<PeloraToolbarCustomization>& toolbarCustomization() const { return toolbarCustomization_; }
  const std::shared_ptr<PeloraLabelCustomization>& labelCustomization() const { return labelCustomization_; }
  const std::shared_ptr<PeloraTextBoxCustomization>& textBoxCustomization() const { return textBoxCustomization_; }

  // Button looks keyed by string(PeloraButtonType) (close: the empty key).
  const std::map<std::string, std::shared_ptr<PeloraButtonCustomization>>& buttonCustomizations() const {
    return buttonCustomizations_;
  }
  void setButtonCustomizations(std::map<std::string, std::shared_ptr<PeloraButtonCustomization>> map) {
    buttonCustomizations_ = std::move(map);
  }

  // Stores `customization` under the type's key, replacing an earlier one.
  void setButtonCustomization(std::shared_ptr<PeloraButtonCustomization> customization, PeloraButtonType type);
  // The stored customization, or else a new default look (system font 17, black text on white, corner radius 0)
  // made on each call and not stored. Never null.
  std::shared_ptr<PeloraButtonCustomization> buttonCustomization(PeloraButtonType type) const;

  // The kit's colour "Checkout/Header/Background" and image "Checkout/Logo", looked up anew on every call; absent
  // when the kit's resources lack them (no fallback).
  static std::optional<platform::Color> defaultCheckoutToolbarColor();
  static std::optional<platform::Image> defaultCheckoutToolbarLogo();

 private:
  std::optional<platform::Image> logo_;
  std::map<std::string, std::shared_ptr<PeloraButtonCustomization>> buttonCustomizations_;
  std::shared_ptr<PeloraToolbarCustomization> toolbarCustomization_;
  std::shared_ptr<PeloraLabelCustomization> labelCustomization_;
  std::shared_ptr<PeloraTextBoxCustomization> textBoxCustomization_;
};

}  // namespace pelora
