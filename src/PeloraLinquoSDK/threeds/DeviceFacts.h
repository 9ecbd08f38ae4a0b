// The device facts the device data is built from, read from the platform's device module. Facts the platform cannot
// give stay empty or absent, and the device data then lists their items under "DPNA"; nothing is made up.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelora {

struct DeviceFacts {
  std::string machineIdentifier;                        // uname machine field
  std::optional<std::string> simulatorModelIdentifier;  // "SIMULATOR_MODEL_IDENTIFIER" of the process environment
  std::string systemName;
  std::string systemVersion;
  std::string localizedModel;
  std::optional<std::string> identifierForVendor;
  int userInterfaceIdiom = -1;
  bool userInterfaceIdiomKnown = true;  // false: the platform could not tell

  struct Screen {
    double widthPoints = 0;
    double heightPoints = 0;
    double scale = 1;
  };
  std::optional<Screen> screen;

  std::vector<std::string> fontFamilyNames;
  std::vector<std::string> systemFontFamilyFontNames;  // font names of the system font's family
  std::string systemFontName;
  std::optional<double> labelFontSize;
  std::optional<double> buttonFontSize;
  std::optional<double> smallSystemFontSize;
  std::optional<double> systemFontSize;

  std::optional<std::string> localeLanguage;
  std::optional<std::string> localeRegion;
  std::vector<std::string> availableLocaleIdentifiers;
  std::vector<std::string> preferredLanguages;

  int timeZoneOffsetSeconds = 0;  // for the present moment
  std::optional<std::string> timeZoneAbbreviation;

  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> appStoreReceiptURL;

  // The interface whose address is reported, and every interface address in the system's order.
  std::string networkInterfaceName;
  struct InterfaceAddress {
    std::string interfaceName;
    bool isIPv4OrIPv6 = true;
    std::string numericHost;
  };
  std::vector<InterfaceAddress> interfaceAddresses;

  enum class LocationAuthorization { notDetermined, restricted, denied, authorizedAlways, authorizedWhenInUse };
  bool locationServicesEnabled = false;
  LocationAuthorization locationAuthorization = LocationAuthorization::notDetermined;
  struct Location {
    double latitude = 0;
    double longitude = 0;
  };
  std::optional<Location> lastKnownLocation;

  // The facts of this device now (from the platform's device module, or the installed test source).
  static DeviceFacts current();
  // Replaces the source of current() (tests); nullptr restores the platform's.
  static void setSourceForTesting(std::function<DeviceFacts()> source);
};

}  // namespace pelora
