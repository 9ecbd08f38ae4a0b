/*
 * Gathers the items of six collectors into one device-data document. Three collectors fill
 * themselves on construction; the device, locale and bundle ones need their collect() call before
 * the merge, or they would contribute nothing. Values end up in dd and reason codes in dpna.
 */
#include "PeloraLinquoSDK/threeds/DeviceInfo.h"

#include <charconv>
#include <cmath>

#include "PeloraLinquoSDK/threeds/DeviceInfoCollectors.h"

namespace pelora {

void BaseDeviceInfo::add(const std::optional<std::string>& value, const std::string& key) {
  if (value && !value->empty()) {
    dd[key] = *value;
  } else {
    dpna[key] = "RE04";
  }
}

void BaseDeviceInfo::addList(const std::vector<std::string>& value, const std::string& key) {
  if (!value.empty()) {
    dd[key] = value;
  } else {
    dpna[key] = "RE04";
  }
}

nlohmann::json DeviceInfo::collect(const std::string& sdkAppID, const std::string& sdkVersion,
                                   const std::string& sdkReferenceNumber, const DeviceFacts& facts) {
  CommonDeviceInfo common(sdkAppID, sdkVersion, sdkReferenceNumber, facts);
  UIDeviceDeviceInfo device(facts);
  device.collect();
  UIFontDeviceInfo font(facts);
  NSLocaleDeviceInfo locale(facts);
  locale.collect();
  NSTimeZoneDeviceInfo timeZone(facts);
  NSBundleDeviceInfo bundle(facts);
  bundle.collect();
  merge({&common, &device, &font, &locale, &timeZone, &bundle});

  nlohmann::json doc = nlohmann::json::object();
  doc["DV"] = "1.5";
  // Empty sections are left out of the document altogether.
  if (!dd.empty()) doc["DD"] = dd;
  if (!dpna.empty()) doc["DPNA"] = dpna;
  if (!sw.empty()) doc["SW"] = sw;
  return doc;
}

// When two collectors use the same key, the later one in the list wins.
void DeviceInfo::merge(const std::vector<const BaseDeviceInfo*>& collectors) {
  for (const BaseDeviceInfo* c : collectors) {
    for (auto it = c->dd.begin(); it != c->dd.end(); ++it) dd[it.key()] = it.value();
    for (const auto& [key, reason] : c->dpna) dpna[key] = reason;
  }
}

std::string languageRegionTag(const std::optional<std::string>& language, const std::optional<std::string>& region) {
  if (!language || language->empty() || !region || region->empty()) return "en-US";
  return *language + "-" + *region;
}

// to_chars writes 17.0 as "17", so ".0" is appended; text that already has a point or an exponent,
// such as "1e+22", is left alone, as are infinity and NaN.
std::string decimalText(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return "0.0";
  std::string text(buf, end);
  if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace pelora
