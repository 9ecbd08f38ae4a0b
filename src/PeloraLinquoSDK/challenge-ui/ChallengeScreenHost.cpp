/*
 * Picks the container that shows a challenge: an installed factory is asked first, and the kit's
 * navigation host is used when none is set or it returns null.
 */
#include "PeloraLinquoSDK/challenge-ui/ChallengeScreenHost.h"

#include <mutex>

#include "PeloraLinquoSDK/challenge-ui/ChallengeNavigationHost.h"

namespace pelora {
namespace {
std::mutex& factoryMutex() {
  static std::mutex m;
  return m;
}
ChallengeScreenHost::Factory& factorySlot() {
  static ChallengeScreenHost::Factory f;
  return f;
}
}  // namespace

std::shared_ptr<ChallengeScreenHost> ChallengeScreenHost::make() {
  Factory factory;
  {
    // The factory is copied under the lock and called after it, so one that calls setFactory
    // itself does not deadlock.
    std::lock_guard<std::mutex> lock(factoryMutex());
    factory = factorySlot();
  }
  if (factory) {
    if (auto host = factory()) return host;
  }
  return std::make_shared<ChallengeNavigationHost>();
}

void ChallengeScreenHost::setFactory(Factory factory) {
  std::lock_guard<std::mutex> lock(factoryMutex());
  factorySlot() = std::move(factory);
}

}  // namespace pelora
