/*
 * Turns the raw device facts into coded items, each collector covering one area. A readable value
 * goes into dd as text or a list of texts, and an unreadable one usually leaves a reason code in
 * dpna: "RE04" when the platform gave nothing, "RE03" when location access is not permitted. The
 * common, font and time zone collectors do their work in the constructor, while the others wait
 * for collect(). The facts are only read, so several collectors can share one snapshot.
 */
#include "PeloraLinquoSDK/threeds/DeviceInfoCollectors.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace pelora {
namespace {

// Model identifiers in the order they are tested, with their marketing names.
const std::pair<const char*, const char*> kModels[] = {
    {"iPod5,1", "iPod Touch 5"},
    {"iPod7,1", "iPod Touch 6"},
    {"iPod9,1", "iPod Touch 7"},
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
    {"iPhone12,1", "iPhone 11"},
    {"iPhone12,3", "iPhone 11 Pro"},
    {"iPhone12,5", "iPhone 11 Pro Max"},
    {"iPhone12,8", "iPhone SE 2nd Gen"},
    {"iPad1,1", "iPad"},
    {"iPad1,2", "iPad 3G"},
    {"iPad2,1", "2nd Gen iPad"},
    {"iPad2,2", "2nd Gen iPad GSM"},
    {"iPad2,3", "2nd Gen iPad CDMA"},
    {"iPad2,4", "2nd Gen iPad New Revision"},
    {"iPad3,1", "3rd Gen iPad"},
    {"iPad3,2", "3rd Gen iPad CDMA"},
    {"iPad3,3", "3rd Gen iPad GSM"},
    {"iPad2,5", "iPad mini"},
    {"iPad2,6", "iPad mini GSM+LTE"},
    {"iPad2,7", "iPad mini CDMA+LTE"},
    {"iPad3,4", "4th Gen iPad"},
    {"iPad3,5", "4th Gen iPad GSM+LTE"},
    {"iPad3,6", "4th Gen iPad CDMA+LTE"},
    {"iPad4,1", "iPad Air (WiFi)"},
    {"iPad4,2", "iPad Air (GSM+CDMA)"},
    {"iPad4,3", "1st Gen iPad Air (China)"},
    {"iPad4,4", "iPad mini Retina (WiFi)"},
    {"iPad4,5", "iPad mini Retina (GSM+CDMA)"},
    {"iPad4,6", "iPad mini Retina (China)"},
    {"iPad4,7", "iPad mini 3 (WiFi)"},
    {"iPad4,8", "iPad mini 3 (GSM+CDMA)"},
    {"iPad4,9", "iPad Mini 3 (China)"},
    {"iPad5,1", "iPad mini 4 (WiFi)"},
    {"iPad5,2", "4th Gen iPad mini (WiFi+Cellular)"},
    {"iPad5,3", "iPad Air 2 (WiFi)"},
    {"iPad5,4", "iPad Air 2 (Cellular)"},
    {"iPad6,3", "iPad Pro (9.7 inch, WiFi)"},
    {"iPad6,4", "iPad Pro (9.7 inch, WiFi+LTE)"},
    {"iPad6,7", "iPad Pro (12.9 inch, WiFi)"},
    {"iPad6,8", "iPad Pro (12.9 inch, WiFi+LTE)"},
    {"iPad6,11", "iPad (2017)"},
    {"iPad6,12", "iPad (2017)"},
    {"iPad7,1", "iPad Pro 2nd Gen (WiFi)"},
    {"iPad7,2", "iPad Pro 2nd Gen (WiFi+Cellular)"},
    {"iPad7,3", "iPad Pro 10.5-inch"},
    {"iPad7,4", "iPad Pro 10.5-inch"},
    {"iPad7,5", "iPad 6th Gen (WiFi)"},
    {"iPad7,6", "iPad 6th Gen (WiFi+Cellular)"},
    {"iPad7,11", "iPad 7th Gen 10.2-inch (WiFi)"},
    {"iPad7,12", "iPad 7th Gen 10.2-inch (WiFi+Cellular)"},
    {"iPad8,1", "iPad Pro 11 inch (WiFi)"},
    {"iPad8,2", "iPad Pro 11 inch (1TB, WiFi)"},
    {"iPad8,3", "iPad Pro 11 inch (WiFi+Cellular)"},
    {"iPad8,4", "iPad Pro 11 inch (1TB, WiFi+Cellular)"},
    {"iPad8,5", "iPad Pro 12.9 inch 3rd Gen (WiFi)"},
    {"iPad8,6", "iPad Pro 12.9 inch 3rd Gen (1TB, WiFi)"},
    {"iPad8,7", "iPad Pro 12.9 inch 3rd Gen (WiFi+Cellular)"},
    {"iPad8,8", "iPad Pro 12.9 inch 3rd Gen (1TB, WiFi+Cellular)"},
    {"iPad8,9", "iPad Pro 11 inch 2nd Gen (WiFi)"},
    {"iPad8,10", "iPad Pro 11 inch 2nd Gen (WiFi+Cellular)"},
    {"iPad8,11", "iPad Pro 12.9 inch 4th Gen (WiFi)"},
    {"iPad8,12", "iPad Pro 12.9 inch 4th Gen (WiFi+Cellular)"},
    {"iPad11,1", "iPad mini 5th Gen (WiFi)"},
    {"iPad11,2", "iPad mini 5th Gen"},
    {"iPad11,3", "iPad Air 3rd Gen (WiFi)"},
    {"iPad11,4", "iPad Air 3rd Gen"},
};

// Whole pixels: points times scale, truncated toward zero.
long long pixels(double points, double scale) {
  // The product is truncated, not rounded: 1076.4 becomes 1076.
  double v = std::trunc(points * scale);
  // Converting infinity or NaN to an integer is undefined behaviour, so such a size is reported as
  // 0.
  if (!std::isfinite(v)) return 0;
  return static_cast<long long>(v);
}

}  // namespace

CommonDeviceInfo::CommonDeviceInfo(const std::string& sdkAppId, const std::string& sdkVersion,
                                   const std::string& sdkRefNumber, const DeviceFacts& facts)
    : sdkAppId_(sdkAppId), sdkVersion_(sdkVersion), sdkRefNumber_(sdkRefNumber), facts_(facts) {
  collect();
  collectLocation();
}

// Tries the table first, then the simulator architectures, and finally returns the identifier
// itself. "iPhone10,6" gives "iPhone X", while an unlisted "iPhone99,1" comes back unchanged, so a
// new model is still reported under its raw identifier.
std::string CommonDeviceInfo::marketingName(const std::string& id,
                                            const std::optional<std::string>& simulatorModelIdentifier) {
  // The whole identifier must match, so "iPhone1" does not hit "iPhone11,2" and the order of the
  // table does not affect the result as long as no identifier is listed twice.
  for (const auto& [model, name] : kModels) {
    if (id == model) return name;
  }
  if (id == "i386" || id == "x86_64") {
    // On a simulator the machine field holds only the host's architecture, so the model comes from
    // the environment value: "iPhone12,1" gives "Simulator iPhone 11". Without that value, "iOS"
    // passes through the lookup unchanged and gives "Simulator iOS".
    std::string simulated = simulatorModelIdentifier.value_or("iOS");
    // The simulated model is looked up once more; it never names a simulator itself.
    std::string inner = (simulated == "i386" || simulated == "x86_64") ? simulated : marketingName(simulated, {});
    // An architecture name is never passed to the inner lookup, so the recursion stops after one
    // level.
    return "Simulator " + inner;
  }
  return id;
}

std::string CommonDeviceInfo::deviceModelName(const DeviceFacts& facts) {
  return marketingName(facts.machineIdentifier, facts.simulatorModelIdentifier);
}

// Returns the address of the chosen interface, or nothing, which add() then lists as unavailable.
// If that interface is listed with an IPv4 address followed by an IPv6 one, the IPv6 address is
// returned.
std::optional<std::string> CommonDeviceInfo::ipAddress(const DeviceFacts& facts) {
  std::optional<std::string> found;
  for (const auto& entry : facts.interfaceAddresses) {
    if (!entry.isIPv4OrIPv6 || entry.numericHost.empty()) continue;
    // With no interface chosen, every entry is skipped; otherwise an entry with an empty name
    // would match the empty choice.
    if (facts.networkInterfaceName.empty() || entry.interfaceName != facts.networkInterfaceName) continue;
    found = entry.numericHost;  // the last one listed wins
  }
  return found;
}

// Items passed through add() may end up in dpna, whereas platform, locale and time zone always get
// a value. The time zone is the offset in whole minutes, so 3600 seconds give "60" and -12600 give
// "-210".
void CommonDeviceInfo::collect() {
  dd[DI_DD_Common_Platform] = DI_DD_Common_PlatformValue;
  add(deviceModelName(facts_), DI_DD_Common_DeviceModel);
  add(facts_.systemName, DI_DD_Common_OsName);
  add(facts_.systemVersion, DI_DD_Common_OsVersion);
  // The tag falls back to "en-US" when language or region is missing, so this item is never listed
  // as unavailable.
  dd[DI_DD_Common_Locale] = languageRegionTag(facts_.localeLanguage, facts_.localeRegion);
  // Facts the platform could not give are listed as unavailable rather than sent as made-up values.
  dd[DI_DD_Common_TimeZone] = std::to_string(facts_.timeZoneOffsetSeconds / 60);
  if (facts_.screen) {
    // Width and height are in pixels: 390 by 844 points at scale 3 give "1170x2532".
    dd[DI_DD_Common_ScreenResolution] = std::to_string(pixels(facts_.screen->widthPoints, facts_.screen->scale)) +
                                        "x" + std::to_string(pixels(facts_.screen->heightPoints, facts_.screen->scale));
  } else {
    dpna[DI_DD_Common_ScreenResolution] = "RE04";
  }
  add(facts_.localizedModel, DI_DD_Common_DeviceName);
  add(ipAddress(facts_), DI_DD_Common_IpAddress);
  add(facts_.bundleIdentifier, DI_DD_ApplicationPackageName);
  add(sdkAppId_, DI_DD_SdkAppId);
  add(sdkVersion_, DI_DD_SdkVersion);
  add(sdkRefNumber_, DI_DD_SdkRefNumber);
}

// Has three outcomes: no permission puts both items in dpna, permission without a known position
// reports neither, and a known position puts both in dd.
void CommonDeviceInfo::collectLocation() {
  using Auth = DeviceFacts::LocationAuthorization;
  // Both conditions are needed: the app's own authorization does not count while location services
  // are switched off for the device.
  bool permitted = facts_.locationServicesEnabled && (facts_.locationAuthorization == Auth::authorizedAlways ||
                                                      facts_.locationAuthorization == Auth::authorizedWhenInUse);
  if (!permitted) {
    dpna[DI_DD_Common_Latitude] = "RE03";
    dpna[DI_DD_Common_Longitude] = "RE03";
    return;
  }
  // Permitted but no fix: neither item is reported anywhere.
  if (!facts_.lastKnownLocation) return;
  // Coordinates are sent as text rather than JSON numbers, so 2 becomes "2.0" and 48.8566 stays
  // "48.8566".
  dd[DI_DD_Common_Latitude] = decimalText(facts_.lastKnownLocation->latitude);
  dd[DI_DD_Common_Longitude] = decimalText(facts_.lastKnownLocation->longitude);
}

// Numbers outside the listed cases, such as 6, share the name "Unsupported" with 4.
std::string UIDeviceDeviceInfo::idiomName(int idiom) {
  switch (idiom) {
    case -1: return "Unspecified";
    case 0: return "iPhone";
    case 1: return "iPad";
    case 2: return "TV";
    case 3: return "CarPlay";
    case 4: return "Unsupported";
    case 5: return "Mac";
    default: return "Unsupported";
  }
}

void UIDeviceDeviceInfo::collect() {
  add(facts_.identifierForVendor, DI_DD_UIDevice_IdentifierForVendor);
  // An idiom of -1 that the platform did report is sent as "Unspecified"; only an unknown one goes
  // to dpna.
  if (facts_.userInterfaceIdiomKnown) {
    dd[DI_DD_UIDevice_UserInterfaceIdiom] = idiomName(facts_.userInterfaceIdiom);
  } else {
    dpna[DI_DD_UIDevice_UserInterfaceIdiom] = "RE04";
  }
}

UIFontDeviceInfo::UIFontDeviceInfo(const DeviceFacts& facts) {
  addList(facts.fontFamilyNames, DI_DD_UIFont_FamilyNames);
  addList(facts.systemFontFamilyFontNames, DI_DD_UIFont_FontNamesForFamilyName);
  add(facts.systemFontName, DI_DD_UIFont_SystemFont);
  // Only an absent size counts as unavailable; a size of 0 is still sent, as "0.0".
  auto size = [this](const std::optional<double>& value, const char* key) {
    if (value) {
      dd[key] = decimalText(*value);
    } else {
      dpna[key] = "RE04";
    }
  };
  size(facts.labelFontSize, DI_DD_UIFont_LabelFontSize);
  size(facts.buttonFontSize, DI_DD_UIFont_ButtonFontSize);
  size(facts.smallSystemFontSize, DI_DD_UIFont_SmallSystemFontSize);
  size(facts.systemFontSize, DI_DD_UIFont_SystemFontSize);
}

void NSLocaleDeviceInfo::collect() {
  dd[DI_DD_NSLocale_SystemLocale] = languageRegionTag(facts_.localeLanguage, facts_.localeRegion);
  std::vector<std::string> ids;
  // Each identifier is copied by value, so rewriting "en_US" to "en-US" leaves the shared facts
  // untouched.
  for (std::string id : facts_.availableLocaleIdentifiers) {
    for (char& c : id) {
      if (c == '_') c = '-';
    }
    ids.push_back(std::move(id));
  }
  addList(ids, DI_DD_NSLocale_AvailableLocaleIdentifiers);
  // Preferred languages are passed on as they are, without the underscore replacement.
  addList(facts_.preferredLanguages, DI_DD_NSLocale_PreferredLanguages);
}

NSTimeZoneDeviceInfo::NSTimeZoneDeviceInfo(const DeviceFacts& facts) {
  add(facts.timeZoneAbbreviation, DI_DD_NSTimeZone_DefaultTimeZone);
}

void NSBundleDeviceInfo::collect() {
  add(facts_.appStoreReceiptURL, DI_DD_NSBundle_AppStoreReceiprURL);
  // Tests only whether the platform gave a URL, not whether a file is there. Without one, this
  // item is "false" and the URL item above is listed in dpna.
  dd[DI_DD_NSBundle_AppStoreReceiptExists] = facts_.appStoreReceiptURL ? "true" : "false";
}

}  // namespace pelora
