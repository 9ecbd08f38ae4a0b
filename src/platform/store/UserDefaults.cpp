#include "platform/store/UserDefaults.h"

#include <cstdlib>
#include <mutex>

#include "platform/store/FileUserDefaults.h"
#include "platform/store/InMemoryUserDefaults.h"

namespace pelora::platform {
namespace {

struct Registry {
  std::mutex mutex;
  bool pathSet = false;  // false: the default path applies
  std::string path;
  std::shared_ptr<UserDefaults> instance;
  bool instanceIsOverride = false;
};

Registry& registry() {
  static Registry* r = new Registry();  // never destroyed: may be used while the process exits
  return *r;
}

std::string effectivePathLocked(const Registry& r) {
  return r.pathSet ? r.path : StoreSettings::defaultUserDefaultsFile();
}

}  // namespace

std::shared_ptr<UserDefaults> UserDefaults::standard() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (!r.instance) {
    const std::string path = effectivePathLocked(r);
    if (path.empty()) {
      r.instance = std::make_shared<InMemoryUserDefaults>();
    } else {
      r.instance = std::make_shared<FileUserDefaults>(path);
    }
  }
  return r.instance;
}

void UserDefaults::setStandardForTesting(std::shared_ptr<UserDefaults> defaults) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.instance = std::move(defaults);
  r.instanceIsOverride = r.instance != nullptr;
}

void StoreSettings::setUserDefaultsFile(const std::string& path) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (r.pathSet && r.path == path) return;
  r.pathSet = true;
  r.path = path;
  // The next standard() opens the new file; a test's own instance stays until the test removes it.
  if (!r.instanceIsOverride) r.instance.reset();
}

std::string StoreSettings::userDefaultsFile() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return effectivePathLocked(r);
}

std::string StoreSettings::defaultUserDefaultsFile() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // An XDG path must be absolute; a relative one is ignored.
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/PeloraLinquoSDK/user-defaults.json";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/share/PeloraLinquoSDK/user-defaults.json";
  return {};
}

}  // namespace pelora::platform
