// Facts about the device the kit runs on: hardware and system, screen, fonts, locale, time zone, application
// bundle, network interfaces and location.
//
// Every fact the platform cannot give is reported as not available (an empty optional or an empty list), never made
// up; the caller decides what to send in its place. Each call asks the system again, except for facts that can't
// change while the process runs (the system's name, release and machine), which are read once.
// The process-wide provider is LinuxDeviceFacts unless a test installs another one. Thread-safe.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelora::platform {

// The user-interface idiom values of the phone platform.
enum class UserInterfaceIdiom : int { unspecified = -1, phone = 0, pad = 1, tv = 2, carPlay = 3, mac = 5 };

struct ScreenFacts {
  double widthPoints = 0;
  double heightPoints = 0;
  double scale = 1;  // pixels per point
};

struct FontFacts {
  std::vector<std::string> familyNames;             // every installed family, in the system's order
  std::vector<std::string> systemFontFamilyNames;   // font names of the system font's family
  std::optional<std::string> systemFontName;
  std::optional<double> labelFontSize;              // a new label's font size
  std::optional<double> buttonFontSize;             // a new button's title font size
  std::optional<double> smallSystemFontSize;
  std::optional<double> systemFontSize;
};

struct LocaleFacts {
  std::optional<std::string> languageCode;  // "en"
  std::optional<std::string> regionCode;    // "US"
  std::vector<std::string> availableIdentifiers;
  std::vector<std::string> preferredLanguages;  // most preferred first, such as "de-CH", "en"
};

struct TimeZoneFacts {
  long offsetSeconds = 0;                   // from UTC at the present moment; negative west of UTC
  std::optional<std::string> abbreviation;  // "CET", "UTC"
};

enum class AddressFamily { ipv4, ipv6 };

struct NetworkInterfaceAddress {
  std::string name;     // interface name, "eth0", "wlan0", "lo"
  AddressFamily family;
  std::string address;  // numeric host text; empty when the conversion failed. IPv6 link-local keeps "%zone".
};

enum class LocationAuthorization { notDetermined, restricted, denied, authorizedAlways, authorizedWhenInUse };

struct Coordinate {
  double latitude = 0;
  double longitude = 0;
};

struct LocationFacts {
  bool servicesEnabled = false;
  LocationAuthorization authorization = LocationAuthorization::notDetermined;
  std::optional<Coordinate> lastKnown;  // never asks the user and never starts an update
};

class DeviceFacts {
 public:
  virtual ~DeviceFacts() = default;

  virtual std::optional<UserInterfaceIdiom> userInterfaceIdiom() const = 0;
  virtual std::optional<std::string> osName() const = 0;
  virtual std::optional<std::string> osVersion() const = 0;
  // The hardware model identifier as the system reports it (on a phone "iPhone10,3"; on a PC "x86_64").
  virtual std::optional<std::string> machineIdentifier() const = 0;
  virtual std::optional<std::string> localizedModel() const = 0;
  virtual std::optional<std::string> identifierForVendor() const = 0;
  // A variable of the process environment (for example "SIMULATOR_MODEL_IDENTIFIER"); empty optional when unset.
  virtual std::optional<std::string> environmentVariable(const std::string& name) const = 0;
  virtual std::optional<ScreenFacts> mainScreen() const = 0;
  virtual FontFacts fonts() const = 0;
  virtual LocaleFacts locale() const = 0;
  virtual TimeZoneFacts timeZone() const = 0;
  virtual std::optional<std::string> bundleIdentifier() const = 0;
  virtual std::optional<std::string> appStoreReceiptUrl() const = 0;
  // Every IPv4 and IPv6 address of every interface, in the system's order. Empty when the list can't be read.
  virtual std::vector<NetworkInterfaceAddress> networkInterfaces() const = 0;
  virtual LocationFacts location() const = 0;

  // The process-wide provider.
  static std::shared_ptr<const DeviceFacts> current();
  // Tests: replace the provider; nullptr restores the system's.
  static void setCurrent(std::shared_ptr<const DeviceFacts> facts);
};

}  // namespace pelora::platform
