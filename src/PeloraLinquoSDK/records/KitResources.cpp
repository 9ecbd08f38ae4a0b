#include "PeloraLinquoSDK/records/KitResources.h"

namespace pelora {

platform::ResourceBundle kitResources() {
  std::string directory = platform::ResourceBundle::kitDirectory();
#ifdef PELORA_RESOURCES_DIR
  if (directory.empty()) directory = PELORA_RESOURCES_DIR;
#endif
  return platform::ResourceBundle(directory);
}

}  // namespace pelora
