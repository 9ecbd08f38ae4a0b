// User defaults kept in memory only: for tests, and where no file may be written. Thread-safe.
#pragma once

#include <mutex>

#include "platform/store/UserDefaults.h"

namespace pelora::platform {

class InMemoryUserDefaults : public UserDefaults {
 public:
  InMemoryUserDefaults() = default;
  explicit InMemoryUserDefaults(std::map<std::string, std::string> initial);

  std::optional<std::string> string(const std::string& key) const override;
  void setString(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;
  bool synchronize() override { return true; }
  std::map<std::string, std::string> values() const override;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> values_;
};

}  // namespace pelora::platform
