// The "deviceDetails" object sent with every card-tokenization and payment request: which device the card holder
// uses. Gathered afresh for every operation on the main thread; keeps no state.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "PeloraLinquoSDK/threeds/DeviceFacts.h"

#include <nlohmann/json_fwd.hpp>

namespace pelora {

struct DeviceDetails {
  std::optional<std::string> deviceType;
  std::optional<std::string> deviceName;
  std::optional<std::string> deviceOS;
  std::optional<std::string> browser;  // never filled
  std::optional<std::string> ipAddress;

  // Gathers the record from the current device facts.
  static DeviceDetails current();

  // The object sent: every present field under its key, absent fields left out.
  nlohmann::json toDictionary() const;
};

// "SMARTPHONE", "TABLET", "TV" for the idioms 0, 1, 2; "UNKNOWN" for anything else.
std::string deviceTypeForIdiom(int idiom);

// The marketing name of a hardware model identifier; an unknown identifier is returned unchanged. A simulator
// identifier ("i386", "x86_64") names the simulated model from `simulatorModelIdentifier`, or "iOS" without one.
std::string marketingName(const std::string& modelIdentifier,
                          const std::optional<std::string>& simulatorModelIdentifier);

// The same, reading the simulated model from the environment variable "SIMULATOR_MODEL_IDENTIFIER".
std::string marketingName(const std::string& modelIdentifier);

// The marketing name of this machine's model identifier.
std::string deviceModelName();

// The numeric text of the last IPv4 or IPv6 address of `interfaceName` in the list; absent when none matches.
std::optional<std::string> lastInterfaceAddress(const std::vector<DeviceFacts::InterfaceAddress>& addresses,
                                                const std::string& interfaceName);

// The numeric text of the last IPv4 or IPv6 address of the device's reported interface (the platform's "en0"); the empty text when its numeric
// conversion failed; absent when there is no such address or the list cannot be read.
std::optional<std::string> localIPAddress();

}  // namespace pelora
