// The kit's own resource bundle (named colours and images such as "Checkout/Logo"). Every lookup of a kit asset
// goes through it. It reads platform::ResourceBundle::kit() when the host or a test has set that folder, and the
// kit's installed "resources" folder otherwise. Lookups are not cached. Safe from any thread.
#pragma once

#include "platform/ui/ResourceBundle.h"

namespace pelora {

platform::ResourceBundle kitResources();

}  // namespace pelora
