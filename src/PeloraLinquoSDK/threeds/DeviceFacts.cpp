/*
 * Produces a snapshot of the device's facts, either from an installed test source or by converting
 * the platform module's values field by field. Plain texts the platform cannot give become empty
 * and optional values stay absent, which lets the device data tell missing items apart. The test
 * source is shared by the whole process and guarded by a mutex.
 */
#include "PeloraLinquoSDK/threeds/DeviceFacts.h"

#include <mutex>

#include "platform/device/DeviceFacts.h"

namespace pelora {
namespace {

std::mutex& sourceMutex() {
  static std::mutex m;
  return m;
}
std::function<DeviceFacts()>& testSource() {
  static std::function<DeviceFacts()> f;
  return f;
}

// The interface whose address is reported: the first one the device module lists that is not a loopback interface
// (the machine's primary interface, in the system's order).
std::string primaryInterface(const std::vector<platform::NetworkInterfaceAddress>& addresses) {
  for (const auto& a : addresses) {
    // rfind with position 0 is a prefix test, so "lo0" is skipped as well as "lo".
    if (a.name.empty() || a.name == "lo" || a.name.rfind("lo", 0) == 0) continue;
    return a.name;
  }
  return "";
}

DeviceFacts fromPlatform(const platform::DeviceFacts& p) {
  DeviceFacts f;
  f.machineIdentifier = p.machineIdentifier().value_or("");
  f.simulatorModelIdentifier = p.environmentVariable("SIMULATOR_MODEL_IDENTIFIER");
  f.systemName = p.osName().value_or("");
  f.systemVersion = p.osVersion().value_or("");
  f.localizedModel = p.localizedModel().value_or("");
  f.identifierForVendor = p.identifierForVendor();
  if (auto idiom = p.userInterfaceIdiom()) {
    // The number is passed on unchanged and turned into a name by idiomName, so the platform's
    // enum values must match the cases there.
    f.userInterfaceIdiom = static_cast<int>(*idiom);
  } else {
    // A separate flag is needed because -1, the field's default, is itself a reportable idiom
    // ("Unspecified").
    f.userInterfaceIdiomKnown = false;
  }
  if (auto screen = p.mainScreen()) f.screen = DeviceFacts::Screen{screen->widthPoints, screen->heightPoints, screen->scale};
  platform::FontFacts fonts = p.fonts();
  f.fontFamilyNames = fonts.familyNames;
  f.systemFontFamilyFontNames = fonts.systemFontFamilyNames;
  f.systemFontName = fonts.systemFontName.value_or("");
  f.labelFontSize = fonts.labelFontSize;
  f.buttonFontSize = fonts.buttonFontSize;
  f.smallSystemFontSize = fonts.smallSystemFontSize;
  f.systemFontSize = fonts.systemFontSize;
  platform::LocaleFacts locale = p.locale();
  f.localeLanguage = locale.languageCode;
  f.localeRegion = locale.regionCode;
  f.availableLocaleIdentifiers = locale.availableIdentifiers;
  f.preferredLanguages = locale.preferredLanguages;
  platform::TimeZoneFacts tz = p.timeZone();
  f.timeZoneOffsetSeconds = static_cast<int>(tz.offsetSeconds);
  f.timeZoneAbbreviation = tz.abbreviation;
  f.bundleIdentifier = p.bundleIdentifier();
  f.appStoreReceiptURL = p.appStoreReceiptUrl();
  std::vector<platform::NetworkInterfaceAddress> addresses = p.networkInterfaces();
  f.networkInterfaceName = primaryInterface(addresses);
  for (const auto& a : addresses) f.interfaceAddresses.push_back({a.name, true, a.address});
  platform::LocationFacts location = p.location();
  f.locationServicesEnabled = location.servicesEnabled;
  // Converted by number, so both enums must list their states in the same order.
  f.locationAuthorization = static_cast<DeviceFacts::LocationAuthorization>(static_cast<int>(location.authorization));
  if (location.lastKnown) f.lastKnownLocation = DeviceFacts::Location{location.lastKnown->latitude, location.lastKnown->longitude};
  return f;
}

}  // namespace

DeviceFacts DeviceFacts::current() {
  std::function<DeviceFacts()> source;
  {
    std::lock_guard<std::mutex> lock(sourceMutex());
    // The function is copied under the lock and called after its release, so a source may itself
    // call setSourceForTesting without deadlock.
    source = testSource();
  }
  if (source) return source();
  auto platformFacts = platform::DeviceFacts::current();
  return platformFacts ? fromPlatform(*platformFacts) : DeviceFacts{};
}

void DeviceFacts::setSourceForTesting(std::function<DeviceFacts()> source) {
  std::lock_guard<std::mutex> lock(sourceMutex());
  testSource() = std::move(source);
}

}  // namespace pelora
