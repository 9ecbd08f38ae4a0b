#include "PeloraLinquoSDK/records/KitResources.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace pelora {

namespace {

namespace fs = std::filesystem;

// The folder of the file that holds this code: the shared library, or the program a static kit is linked into.
fs::path moduleDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&kitResources), &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  fs::path file = fs::canonical(info.dli_fname, ec);
  if (ec) return {};
  return file.parent_path();
}

bool holdsResources(const fs::path& dir) {
  std::error_code ec;
  return !dir.empty() && fs::is_regular_file(dir / "colors.json", ec);
}

// Found once: beside the library as installed (lib/ -> share/PeloraLinquoSDK), then the install folder the kit was
// configured for (a static kit inside a program elsewhere), then the build tree's copy beside the built library.
std::string findDefaultDirectory() {
  std::vector<fs::path> candidates;
  const fs::path module = moduleDirectory();
  if (!module.empty()) candidates.push_back(module / PELORA_RESOURCES_FROM_LIBDIR);
  candidates.emplace_back(PELORA_INSTALLED_RESOURCES);
  candidates.emplace_back(PELORA_BUILD_RESOURCES);
  for (const fs::path& dir : candidates) {
    if (holdsResources(dir)) return dir.lexically_normal().string();
  }
  return {};
}

}  // namespace

std::string defaultKitResourcesDirectory() {
  static const std::string directory = findDefaultDirectory();
  return directory;
}

platform::ResourceBundle kitResources() {
  std::string directory = platform::ResourceBundle::kitDirectory();
  if (directory.empty()) directory = defaultKitResourcesDirectory();
  return platform::ResourceBundle(directory);
}

}  // namespace pelora
