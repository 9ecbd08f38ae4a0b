/*
 * Derives the device record sent with requests from raw device facts. DeviceDetails::current()
 * takes a DeviceFacts snapshot and passes its parts to deviceTypeForIdiom, marketingName and
 * lastInterfaceAddress, which work only on their arguments; toDictionary then writes the record as
 * JSON. deviceModelName and localIPAddress each take a snapshot of their own to answer a single
 * question.
 */
#include "PeloraLinquoSDK/flow/DeviceDetails.h"

#include <cstdlib>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "PeloraLinquoSDK/threeds/DeviceFacts.h"

namespace pelora {
namespace {

// The table is built once, on the first call, and its views point to string literals, which live
// as long as the program. Keys must be unique, since a duplicate would be dropped without an
// error. Names may repeat: "iPhone9,1" and "iPhone9,3" both give "iPhone 7", so a name cannot be
// turned back into an identifier.
const std::unordered_map<std::string_view, std::string_view>& modelNames() {
  static const std::unordered_map<std::string_view, std::string_view> table = {
      {"iPod5,1", "iPod Touch 5"},
      {"iPod7,1", "iPod Touch 6"},
      {"iPhone3,1", "iPhone 4"},
      {"iPhone3,2", "iPhone 4"},
      {"iPhone3,3", "iPhone 4"},
      {"iPhone4,1", "iPhone 4s"},
      {"iPhone5,1", "iPhone 5"},
      {"iPhone5,2", "iPhone 5"},
      {"iPhone5,3", "iPhone 5c"},
      {"iPhone5,4", "iPhone 5c"},
      {"iPhone6,1", "iPhone 5s"},
      {"iPhone6,2", "iPhone 5s"},
      {"iPhone7,2", "iPhone 6"},
      {"iPhone7,1", "iPhone 6 Plus"},
      {"iPhone8,1", "iPhone 6s"},
      {"iPhone8,2", "iPhone 6s Plus"},
      {"iPhone9,1", "iPhone 7"},
      {"iPhone9,3", "iPhone 7"},
      {"iPhone9,2", "iPhone 7 Plus"},
      {"iPhone9,4", "iPhone 7 Plus"},
      {"iPhone8,4", "iPhone SE"},
      {"iPhone10,1", "iPhone 8"},
      {"iPhone10,4", "iPhone 8"},
      {"iPhone10,2", "iPhone 8 Plus"},
      {"iPhone10,5", "iPhone 8 Plus"},
      {"iPhone10,3", "iPhone X"},
      {"iPhone10,6", "iPhone X"},
      {"iPhone11,2", "iPhone XS"},
      {"iPhone11,4", "iPhone XS Max"},
      {"iPhone11,6", "iPhone XS Max"},
      {"iPhone11,8", "iPhone XR"},
      {"iPad2,1", "iPad 2"},
      {"iPad2,2", "iPad 2"},
      {"iPad2,3", "iPad 2"},
      {"iPad2,4", "iPad 2"},
      {"iPad3,1", "iPad 3"},
      {"iPad3,2", "iPad 3"},
      {"iPad3,3", "iPad 3"},
      {"iPad3,4", "iPad 4"},
      {"iPad3,5", "iPad 4"},
      {"iPad3,6", "iPad 4"},
      {"iPad4,1", "iPad Air"},
      {"iPad4,2", "iPad Air"},
      {"iPad4,3", "iPad Air"},
      {"iPad5,3", "iPad Air 2"},
      {"iPad5,4", "iPad Air 2"},
      {"iPad6,11", "iPad 5"},
      {"iPad6,12", "iPad 5"},
      {"iPad7,5", "iPad 6"},
      {"iPad7,6", "iPad 6"},
      {"iPad11,4", "iPad Air (3rd generation)"},
      {"iPad11,5", "iPad Air (3rd generation)"},
      {"iPad2,5", "iPad Mini"},
      {"iPad2,6", "iPad Mini"},
      {"iPad2,7", "iPad Mini"},
      {"iPad4,4", "iPad Mini 2"},
      {"iPad4,5", "iPad Mini 2"},
      {"iPad4,6", "iPad Mini 2"},
      {"iPad4,7", "iPad Mini 3"},
      {"iPad4,8", "iPad Mini 3"},
      {"iPad4,9", "iPad Mini 3"},
      {"iPad5,1", "iPad Mini 4"},
      {"iPad5,2", "iPad Mini 4"},
      {"iPad11,1", "iPad Mini 5"},
      {"iPad11,2", "iPad Mini 5"},
      {"iPad6,3", "iPad Pro (9.7-inch)"},
      {"iPad6,4", "iPad Pro (9.7-inch)"},
      {"iPad6,7", "iPad Pro (12.9-inch)"},
      {"iPad6,8", "iPad Pro (12.9-inch)"},
      {"iPad7,1", "iPad Pro (12.9-inch) (2nd generation)"},
      {"iPad7,2", "iPad Pro (12.9-inch) (2nd generation)"},
      {"iPad7,3", "iPad Pro (10.5-inch)"},
      {"iPad7,4", "iPad Pro (10.5-inch)"},
      {"iPad8,1", "iPad Pro (11-inch)"},
      {"iPad8,2", "iPad Pro (11-inch)"},
      {"iPad8,3", "iPad Pro (11-inch)"},
      {"iPad8,4", "iPad Pro (11-inch)"},
      {"iPad8,5", "iPad Pro (12.9-inch) (3rd generation)"},
      {"iPad8,6", "iPad Pro (12.9-inch) (3rd generation)"},
      {"iPad8,7", "iPad Pro (12.9-inch) (3rd generation)"},
      {"iPad8,8", "iPad Pro (12.9-inch) (3rd generation)"},
      {"AppleTV5,3", "Apple TV"},
      {"AppleTV6,2", "Apple TV 4K"},
      {"AudioAccessory1,1", "HomePod"},
  };
  return table;
}

// An absent value leaves the key out instead of writing null; a present but empty text is still
// written.
void putIfPresent(nlohmann::json& object, const char* key, const std::optional<std::string>& value) {
  if (value) object[key] = *value;
}

}  // namespace

// The cases follow the numbering of UIKit's UIUserInterfaceIdiom, so -1 (unspecified) and 3
// (CarPlay) both end in the default.
std::string deviceTypeForIdiom(int idiom) {
  switch (idiom) {
    case 0:
      return "SMARTPHONE";
    case 1:
      return "TABLET";
    case 2:
      return "TV";
    default:
      return "UNKNOWN";
  }
}

std::string marketingName(const std::string& modelIdentifier,
                          const std::optional<std::string>& simulatorModelIdentifier) {
  // "x86_64" with "iPhone10,3" gives "Simulator iPhone X". Without a simulated model, "iOS" goes
  // through the table, is not found and comes back unchanged, giving "Simulator iOS". The nullopt
  // limits the recursion: a simulated "x86_64" ends as "Simulator Simulator iOS".
  if (modelIdentifier == "i386" || modelIdentifier == "x86_64") {
    // The simulated model is named without consulting the variable again, so a simulator identifier there ends.
    return "Simulator " + marketingName(simulatorModelIdentifier.value_or("iOS"), std::nullopt);
  }
  const auto& table = modelNames();
  auto it = table.find(modelIdentifier);
  // A model without a row is reported by its identifier, for example "iPhone12,1". Adding a row
  // therefore changes the deviceName sent for that model.
  if (it == table.end()) return modelIdentifier;
  return std::string(it->second);
}

std::string marketingName(const std::string& modelIdentifier) {
  // getenv returns null for an unset variable, which must not reach the string constructor. The
  // text is copied at once, as a later change to the environment may invalidate the pointer.
  const char* simulated = std::getenv("SIMULATOR_MODEL_IDENTIFIER");
  return marketingName(modelIdentifier, simulated ? std::optional<std::string>(simulated) : std::nullopt);
}

std::string deviceModelName() {
  DeviceFacts facts = DeviceFacts::current();
  return marketingName(facts.machineIdentifier, facts.simulatorModelIdentifier);
}

std::optional<std::string> localIPAddress() {
  DeviceFacts facts = DeviceFacts::current();
  return lastInterfaceAddress(facts.interfaceAddresses, facts.networkInterfaceName);
}

std::optional<std::string> lastInterfaceAddress(const std::vector<DeviceFacts::InterfaceAddress>& addresses,
                                                const std::string& interfaceName) {
  // The loop runs to the end instead of stopping at the first match: if the interface is listed
  // with an IPv4 and then an IPv6 entry, the IPv6 one is returned.
  std::optional<std::string> found;
  for (const auto& address : addresses) {
    // The last matching entry wins, whether IPv4 or IPv6.
    if (address.isIPv4OrIPv6 && address.interfaceName == interfaceName) found = address.numericHost;
  }
  return found;
}

DeviceDetails DeviceDetails::current() {
  // The facts are read once, so that all fields describe the same moment.
  DeviceFacts facts = DeviceFacts::current();
  DeviceDetails details;
  details.deviceType = deviceTypeForIdiom(facts.userInterfaceIdiom);
  // The simulated model comes from the snapshot too, so the overload that reads the environment is
  // not used here.
  details.deviceName = marketingName(facts.machineIdentifier, facts.simulatorModelIdentifier);
  details.deviceOS = facts.systemVersion;
  details.ipAddress = lastInterfaceAddress(facts.interfaceAddresses, facts.networkInterfaceName);
  return details;
}

nlohmann::json DeviceDetails::toDictionary() const {
  // Starting from an explicit object makes a record without any fields serialize as {}; a
  // default-constructed json value would be null.
  nlohmann::json object = nlohmann::json::object();
  putIfPresent(object, "deviceType", deviceType);
  putIfPresent(object, "deviceName", deviceName);
  putIfPresent(object, "deviceOS", deviceOS);
  // current() leaves browser unset, so this key appears only if a caller fills the field.
  putIfPresent(object, "browser", browser);
  putIfPresent(object, "ipAddress", ipAddress);
  return object;
}

}  // namespace pelora
