/*
 * Returns one lasting application identifier, creating and storing it on first use. A single mutex
 * guards both the lookup and the swapping of the test store, which takes the place of the user
 * defaults while it is set.
 */
#include "PeloraLinquoSDK/threeds/AppId.h"

#include <map>
#include <mutex>

#include "PeloraLinquoSDK/threeds/EngineSupport.h"

namespace pelora {
namespace {

// Built on first use, so it is ready even if called while other static objects are still being
// initialised.
std::mutex& appIdMutex() {
  static std::mutex m;
  return m;
}
std::optional<AppId::Store>& testStore() {
  static std::optional<AppId::Store> store;
  return store;
}

}  // namespace

std::string AppId::sdkAppID() {
  // One lock around read-then-create, so two threads never store two different identifiers.
  std::lock_guard<std::mutex> lock(appIdMutex());
  const std::string key = kDefaultsKey;
  // The store's functions run with the lock held, so they must not call back into AppId: the mutex
  // is not recursive.
  if (auto& store = testStore()) {
    if (auto stored = store->get(key)) return *stored;
    std::string id = engine::newUuid();
    store->set(key, id);
    return id;
  }
  if (auto stored = engine::defaultsGet(key)) return *stored;
  std::string id = engine::newUuid();
  engine::defaultsSet(key, id);
  return id;
}

// Passing nullopt returns to the user defaults; identifiers already stored in either place are
// left alone.
void AppId::setStoreForTesting(std::optional<Store> store) {
  std::lock_guard<std::mutex> lock(appIdMutex());
  testStore() = std::move(store);
}

}  // namespace pelora
