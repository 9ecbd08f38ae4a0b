// What the payment request's 3-D Secure block says when the card takes 3-D Secure 2 but the caller forced the web
// challenge: a browser instead of the in-app SDK.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace pelora {
namespace platform {
class ViewController;
}

// The facts behind the browser details, gathered on the main thread when the request is built.
struct BrowserFacts {
  std::optional<std::string> ipAddress;          // localIPAddress()
  std::optional<std::string> language;           // first preferred language
  std::optional<double> screenWidth;             // bounds of the presenting view; absent when it is gone
  std::optional<double> screenHeight;
  long long timeZoneOffsetSeconds = 0;           // offset from GMT now, daylight saving included
  std::optional<std::string> userAgent;          // of a fresh web view

  // Gathers every fact but the screen size from the platform.
  static BrowserFacts current();
};

// The user agent of a newly made web view; absent when it reports none.
std::optional<std::string> webViewUserAgent();

// Reads the bounds of the presenting view (loading it if needed); leaves the size absent when it is gone.
void fillScreenSize(BrowserFacts& facts, const std::weak_ptr<platform::ViewController>& viewController);

// The ten-entry "browserDetails" object.
nlohmann::json browserDetails(const BrowserFacts& facts);

// Offset seconds / 3600, truncated toward zero, as decimal text.
std::string timeZoneHoursText(long long offsetSeconds);

// Writes "platformType" "02", "notificationURL" and "browserDetails" into the copy of the answer's 3-D Secure object.
void applyForcedWebBlock(nlohmann::json& threeD, const std::string& notificationURL, const BrowserFacts& facts);

}  // namespace pelora
