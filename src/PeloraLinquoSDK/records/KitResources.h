// The kit's own resource bundle (named colours and images such as "Checkout/Logo"). Every lookup of a kit asset
// goes through it. It reads platform::ResourceBundle::kit() when the host or a test has set that folder
// (PeloraLinquo::setResourcesDirectory), and the kit's installed "share/PeloraLinquoSDK" folder otherwise. Lookups
// are not cached. Safe from any thread.
#pragma once

#include <string>

#include "platform/ui/ResourceBundle.h"

namespace pelora {

platform::ResourceBundle kitResources();

// The folder found beside the library (or the build tree's copy); empty when there is none.
std::string defaultKitResourcesDirectory();

}  // namespace pelora
