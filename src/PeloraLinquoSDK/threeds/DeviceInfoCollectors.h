// The six collectors of the device data, one per group of device facts.
#pragma once

#include "PeloraLinquoSDK/threeds/DeviceInfo.h"

namespace pelora {

// Gathers the facts common to every platform, coded C001 onwards. collect() and collectLocation()
// are separate calls, so location can be gathered apart from the rest. The object refers to the
// DeviceFacts it was built with and holds no copy, so those facts must outlive it.
class CommonDeviceInfo : public BaseDeviceInfo {
 public:
  CommonDeviceInfo(const std::string& sdkAppId, const std::string& sdkVersion, const std::string& sdkRefNumber,
                   const DeviceFacts& facts);
  void collect();
  void collectLocation();

  // The marketing name of the device (model identifier through the table; the simulator named after its model).
  static std::string deviceModelName(const DeviceFacts& facts);
  // Works from the two identifiers alone, so a name can be looked up without building a
  // DeviceFacts. The second identifier may be absent.
  static std::string marketingName(const std::string& modelIdentifier,
                                   const std::optional<std::string>& simulatorModelIdentifier);
  // The address of the configured interface: the last IPv4 or IPv6 entry of that name in the system's list.
  static std::optional<std::string> ipAddress(const DeviceFacts& facts);

  static constexpr const char* DI_DD_Common_Platform = "C001";
  // A value, not a code like its neighbours: the platform name that goes with C001.
  static constexpr const char* DI_DD_Common_PlatformValue = "iOS";
  static constexpr const char* DI_DD_Common_DeviceModel = "C002";
  static constexpr const char* DI_DD_Common_OsName = "C003";
  static constexpr const char* DI_DD_Common_OsVersion = "C004";
  static constexpr const char* DI_DD_Common_Locale = "C005";
  static constexpr const char* DI_DD_Common_TimeZone = "C006";
  // The codes are fixed text and not counted from their position: this list goes from C006
  // straight to C008. Adding or reordering constants must leave the existing codes as they are.
  static constexpr const char* DI_DD_Common_ScreenResolution = "C008";
  static constexpr const char* DI_DD_Common_DeviceName = "C009";
  static constexpr const char* DI_DD_Common_IpAddress = "C010";
  static constexpr const char* DI_DD_Common_Latitude = "C011";
  static constexpr const char* DI_DD_Common_Longitude = "C012";
  static constexpr const char* DI_DD_ApplicationPackageName = "C013";
  static constexpr const char* DI_DD_SdkAppId = "C014";
  static constexpr const char* DI_DD_SdkVersion = "C015";
  static constexpr const char* DI_DD_SdkRefNumber = "C016";

 private:
  // Held by value, so the strings given to the constructor may go away afterwards, unlike the
  // facts below.
  std::string sdkAppId_, sdkVersion_, sdkRefNumber_;
  // A reference member can't be reseated, so an object stays tied to one DeviceFacts and can't be
  // assigned to.
  const DeviceFacts& facts_;
};

class UIDeviceDeviceInfo : public BaseDeviceInfo {
 public:
  explicit UIDeviceDeviceInfo(const DeviceFacts& facts) : facts_(facts) {}
  void collect();
  // Static, so an idiom number can be turned into its name without a collector or any facts.
  static std::string idiomName(int idiom);
  static constexpr const char* DI_DD_UIDevice_IdentifierForVendor = "I001";
  static constexpr const char* DI_DD_UIDevice_UserInterfaceIdiom = "I002";

 private:
  const DeviceFacts& facts_;
};

// Declares no collect() and no facts member, so what it needs from the facts has to be taken
// during construction.
class UIFontDeviceInfo : public BaseDeviceInfo {
 public:
  explicit UIFontDeviceInfo(const DeviceFacts& facts);
  static constexpr const char* DI_DD_UIFont_FamilyNames = "I003";
  static constexpr const char* DI_DD_UIFont_FontNamesForFamilyName = "I004";
  static constexpr const char* DI_DD_UIFont_SystemFont = "I005";
  static constexpr const char* DI_DD_UIFont_LabelFontSize = "I006";
  static constexpr const char* DI_DD_UIFont_ButtonFontSize = "I007";
  static constexpr const char* DI_DD_UIFont_SmallSystemFontSize = "I008";
  static constexpr const char* DI_DD_UIFont_SystemFontSize = "I009";
};

class NSLocaleDeviceInfo : public BaseDeviceInfo {
 public:
  explicit NSLocaleDeviceInfo(const DeviceFacts& facts) : facts_(facts) {}
  void collect();
  static constexpr const char* DI_DD_NSLocale_SystemLocale = "I010";
  static constexpr const char* DI_DD_NSLocale_AvailableLocaleIdentifiers = "I011";
  static constexpr const char* DI_DD_NSLocale_PreferredLanguages = "I012";

 private:
  const DeviceFacts& facts_;
};

// Works like the font collector: the facts are handed to the constructor and no reference to them
// is kept in this class.
class NSTimeZoneDeviceInfo : public BaseDeviceInfo {
 public:
  explicit NSTimeZoneDeviceInfo(const DeviceFacts& facts);
  static constexpr const char* DI_DD_NSTimeZone_DefaultTimeZone = "I013";
};

class NSBundleDeviceInfo : public BaseDeviceInfo {
 public:
  explicit NSBundleDeviceInfo(const DeviceFacts& facts) : facts_(facts) {}
  void collect();
  static constexpr const char* DI_DD_NSBundle_AppStoreReceiprURL = "I014";
  static constexpr const char* DI_DD_NSBundle_AppStoreReceiptExists = "I015";

 private:
  // Read when collect() runs and not at construction, so the facts must still exist at that point.
  const DeviceFacts& facts_;
};

}  // namespace pelora
