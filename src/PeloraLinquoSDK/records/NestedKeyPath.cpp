/*
 * Reads and replaces single values inside nested JSON objects, addressed by a dotted path. Both
 * operations split the path with components() and descend one object per part, giving up quietly
 * when a level is missing or is not an object.
 */
#include "PeloraLinquoSDK/records/NestedKeyPath.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace pelora {

namespace {

// Splits at each dot and keeps empty parts, so "card.CVV" gives two parts, "card." gives "card"
// and "", and an empty path gives one empty part. The result therefore always has at least one
// element, and a key that itself contains a dot cannot be addressed.
std::vector<std::string> components(const std::string& keyPath) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = keyPath.find('.', start);
    if (dot == std::string::npos) {
      parts.push_back(keyPath.substr(start));
      return parts;
    }
    parts.push_back(keyPath.substr(start, dot - start));
    start = dot + 1;
  }
}

}  // namespace

std::optional<nlohmann::json> nestedValue(const nlohmann::json& object, const std::string& keyPath) {
  const nlohmann::json* current = &object;
  auto parts = components(keyPath);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!current->is_object()) return std::nullopt;
    auto it = current->find(parts[i]);
    if (it == current->end()) return std::nullopt;
    current = &*it;
  }
  // Returns a copy, so changing it leaves `object` alone. A member holding null comes back as a
  // JSON null, not as absent.
  return *current;
}

void setNestedValue(nlohmann::json& object, const std::string& keyPath, std::optional<nlohmann::json> value) {
  auto parts = components(keyPath);
  nlohmann::json* current = &object;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!current->is_object()) return;
    auto it = current->find(parts[i]);
    if (it == current->end()) return;  // writing never creates a key or a level
    // Only the last part is written; earlier parts just move `current` down a level. An absent
    // `value` removes the key, whereas a present JSON null stores null under it.
    if (i + 1 == parts.size()) {
      if (value) {
        *it = std::move(*value);
      } else {
        current->erase(it);
      }
      return;
    }
    current = &*it;
  }
}

}  // namespace pelora
