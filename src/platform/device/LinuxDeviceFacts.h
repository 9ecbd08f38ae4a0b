// DeviceFacts read from Linux.
//
// Available: OS name, version and machine (uname), environment variables, locale from LC_ALL / LC_MESSAGES / LANG
// and preferred languages from LANGUAGE, time zone (localtime_r), network interfaces (getifaddrs; listed once, at the
// first call, for the life of this object: every transaction's device data asks for them).
// From the platform layer's own screen and fonts (which a host sets to its real display): idiom, main screen, the
// system font's name and the standard font sizes.
// Not available (reported empty): localized model, identifier for vendor, installed font families, available locale
// list, bundle identifier and receipt. Location: services off, authorisation not determined, no location.
#pragma once

#include <mutex>

#include "platform/device/DeviceFacts.h"

namespace pelora::platform {

class LinuxDeviceFacts : public DeviceFacts {
 public:
  std::optional<UserInterfaceIdiom> userInterfaceIdiom() const override;
  std::optional<std::string> osName() const override;
  std::optional<std::string> osVersion() const override;
  std::optional<std::string> machineIdentifier() const override;
  std::optional<std::string> localizedModel() const override { return std::nullopt; }
  std::optional<std::string> identifierForVendor() const override { return std::nullopt; }
  std::optional<std::string> environmentVariable(const std::string& name) const override;
  std::optional<ScreenFacts> mainScreen() const override;
  FontFacts fonts() const override;
  LocaleFacts locale() const override;
  TimeZoneFacts timeZone() const override;
  std::optional<std::string> bundleIdentifier() const override { return std::nullopt; }
  std::optional<std::string> appStoreReceiptUrl() const override { return std::nullopt; }
  std::vector<NetworkInterfaceAddress> networkInterfaces() const override;
  LocationFacts location() const override { return {}; }

 private:
  static std::vector<NetworkInterfaceAddress> listNetworkInterfaces();

  mutable std::once_flag interfacesListed_;
  mutable std::vector<NetworkInterfaceAddress> interfaces_;
};

}  // namespace pelora::platform
