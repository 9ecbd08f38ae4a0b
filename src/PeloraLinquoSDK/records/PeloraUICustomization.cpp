/*
 * Keeps button styles by the text form of their type and supplies a fallback when none is set. The
 * default toolbar colour and logo are looked up in the kit's resources and may be absent.
 */
#include "PeloraLinquoSDK/records/PeloraUICustomization.h"

#include "PeloraLinquoSDK/records/KitResources.h"

namespace pelora {

// A second call for the same type replaces the first; a null pointer brings back the fallback
// style.
void PeloraUICustomization::setButtonCustomization(std::shared_ptr<PeloraButtonCustomization> customization,
                                                   PeloraButtonType type) {
  buttonCustomizations_[string(type)] = std::move(customization);
}

std::shared_ptr<PeloraButtonCustomization> PeloraUICustomization::buttonCustomization(PeloraButtonType type) const {
  auto it = buttonCustomizations_.find(string(type));
  if (it != buttonCustomizations_.end() && it->second) return it->second;
  // A new object is made on each call, so changes a caller makes to the fallback are not kept
  // unless it is passed to setButtonCustomization.
  return std::make_shared<PeloraButtonCustomization>(platform::Font::system(17), platform::Color::black(),
                                                     platform::Color::white(), 0);
}

std::optional<platform::Color> PeloraUICustomization::defaultCheckoutToolbarColor() {
  return kitResources().color("Checkout/Header/Background");
}

std::optional<platform::Image> PeloraUICustomization::defaultCheckoutToolbarLogo() {
  return kitResources().image("Checkout/Logo");
}

}  // namespace pelora
