/*
 * Builds the description of a browser that goes into the 3-D Secure block when the web challenge
 * is forced. BrowserFacts::current gathers the facts, fillScreenSize adds the screen, and
 * applyForcedWebBlock then writes them as text, with defaults for absent ones.
 */
#include "PeloraLinquoSDK/flow/ForcedWebDetails.h"

#include <cmath>

#include "PeloraLinquoSDK/flow/DeviceDetails.h"
#include "PeloraLinquoSDK/threeds/DeviceFacts.h"

namespace pelora {
namespace {

// Drops the fraction, so 390.7 becomes "390". The finite check comes first because converting NaN
// or infinity to an integer is undefined.
std::string wholePoints(std::optional<double> value, const char* fallback) {
  if (!value || !std::isfinite(*value)) return fallback;
  return std::to_string(static_cast<long long>(std::trunc(*value)));
}

}  // namespace

BrowserFacts BrowserFacts::current() {
  DeviceFacts device = DeviceFacts::current();
  BrowserFacts facts;
  facts.ipAddress = lastInterfaceAddress(device.interfaceAddresses, device.networkInterfaceName);
  if (!device.preferredLanguages.empty()) facts.language = device.preferredLanguages.front();
  facts.timeZoneOffsetSeconds = device.timeZoneOffsetSeconds;
  facts.userAgent = webViewUserAgent();
  return facts;
}

// Integer division drops part hours: 19800 seconds gives "5" and -12600 gives "-3".
std::string timeZoneHoursText(long long offsetSeconds) { return std::to_string(offsetSeconds / 3600); }

nlohmann::json browserDetails(const BrowserFacts& facts) {
  nlohmann::json details = nlohmann::json::object();
  details["acceptHeader"] = "text/html,application/xhtml+xml";
  details["ip"] = facts.ipAddress.value_or("0.0.0.0");
  details["javaEnabled"] = "TRUE";
  details["javaScriptEnabled"] = "TRUE";
  // With no preferred language at all the platform's neutral "en" stands in.
  details["language"] = facts.language.value_or("en");
  details["colorDepth"] = "32";
  details["screenHeight"] = wholePoints(facts.screenHeight, "480");
  details["screenWidth"] = wholePoints(facts.screenWidth, "320");
  details["timeZone"] = timeZoneHoursText(facts.timeZoneOffsetSeconds);
  details["userAgent"] = facts.userAgent.value_or("Mozilla");
  return details;
}

// Replaces the "01" platform type that makeThreeDSecurePaymentRequest has already put in the
// block.
void applyForcedWebBlock(nlohmann::json& threeD, const std::string& notificationURL, const BrowserFacts& facts) {
  threeD["platformType"] = "02";
  threeD["notificationURL"] = notificationURL;
  threeD["browserDetails"] = browserDetails(facts);
}

}  // namespace pelora
