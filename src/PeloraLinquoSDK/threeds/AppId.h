// The persistent 3-D Secure application identifier, kept in the user defaults under "3DS-app-id".
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace pelora {

class AppId {
 public:
  // The stored identifier, or a new upper-case UUID that is stored (and written through) first. Any thread.
  static std::string sdkAppID();

  // Where the identifier is kept. The default is the kit's user-defaults store; tests install their own.
  struct Store {
    std::function<std::optional<std::string>(const std::string& key)> get;
    std::function<void(const std::string& key, const std::string& value)> set;
  };
  static void setStoreForTesting(std::optional<Store> store);

  static constexpr const char* kDefaultsKey = "3DS-app-id";
};

}  // namespace pelora
