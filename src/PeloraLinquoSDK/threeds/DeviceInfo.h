// The device-data document for the directory server: "DV" "1.5", "DD" (item code -> value), "DPNA" (item code ->
// reason code for every item that could not be read). Built by six collectors from DeviceFacts; never fails.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "PeloraLinquoSDK/threeds/DeviceFacts.h"

namespace pelora {

class BaseDeviceInfo {
 public:
  virtual ~BaseDeviceInfo() = default;

  // A present, non-empty value goes into dd; otherwise "RE04" into dpna.
  void add(const std::optional<std::string>& value, const std::string& key);
  void addList(const std::vector<std::string>& value, const std::string& key);

  nlohmann::json dd = nlohmann::json::object();
  std::map<std::string, std::string> dpna;
};

class DeviceInfo : public BaseDeviceInfo {
 public:
  // The document as a JSON object.
  nlohmann::json collect(const std::string& sdkAppID, const std::string& sdkVersion,
                         const std::string& sdkReferenceNumber, const DeviceFacts& facts);
  void merge(const std::vector<const BaseDeviceInfo*>& collectors);

  std::vector<std::string> sw;
};

// "language-REGION" of the locale, or "en-US" when either part is missing.
std::string languageRegionTag(const std::optional<std::string>& language, const std::optional<std::string>& region);

// The shortest text that reads back to the same double, always with a fractional part ("17.0", "48.8566").
std::string decimalText(double value);

}  // namespace pelora
