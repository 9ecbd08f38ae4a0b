// User defaults: a small persistent map of text values, process-wide.
//
// The kit keeps only a few short values here (the 3-D Secure application identifier under "3DS-app-id"). Every
// implementation is safe to use from any thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace pelora::platform {

class UserDefaults {
 public:
  virtual ~UserDefaults() = default;

  // The stored value, or nullopt when the key has none. An empty text is a value.
  virtual std::optional<std::string> string(const std::string& key) const = 0;
  virtual void setString(const std::string& key, const std::string& value) = 0;
  virtual void remove(const std::string& key) = 0;
  // Makes sure every change so far is on disk. False when the last write failed (the values stay in memory).
  virtual bool synchronize() = 0;
  // Every key and value (tests and diagnostics).
  virtual std::map<std::string, std::string> values() const = 0;

  // The process-wide defaults: a file at StoreSettings::userDefaultsFile(), or in memory when that is empty.
  // The instance is made on first use and again after the path setting changes.
  static std::shared_ptr<UserDefaults> standard();
  // Tests: install `defaults` as the process-wide instance (for example an InMemoryUserDefaults); nullptr goes back
  // to the file named by the setting.
  static void setStandardForTesting(std::shared_ptr<UserDefaults> defaults);
};

// Where the process-wide defaults live. Safe from any thread.
struct StoreSettings {
  // Empty: keep the defaults in memory only.
  static void setUserDefaultsFile(const std::string& path);
  static std::string userDefaultsFile();
  // $XDG_DATA_HOME/PeloraLinquoSDK/user-defaults.json, else ~/.local/share/PeloraLinquoSDK/user-defaults.json, else
  // empty when neither variable is set.
  static std::string defaultUserDefaultsFile();
};

}  // namespace pelora::platform
