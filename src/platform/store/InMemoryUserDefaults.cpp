#include "platform/store/InMemoryUserDefaults.h"

namespace pelora::platform {

InMemoryUserDefaults::InMemoryUserDefaults(std::map<std::string, std::string> initial) : values_(std::move(initial)) {}

std::optional<std::string> InMemoryUserDefaults::string(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void InMemoryUserDefaults::setString(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  values_[key] = value;
}

void InMemoryUserDefaults::remove(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  values_.erase(key);
}

std::map<std::string, std::string> InMemoryUserDefaults::values() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return values_;
}

}  // namespace pelora::platform
