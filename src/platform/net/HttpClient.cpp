#include "platform/net/HttpClient.h"

#include <strings.h>

#include <filesystem>
#include <mutex>

namespace pelora::platform {

std::optional<std::string> HttpResponse::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && strncasecmp(key.c_str(), name.c_str(), key.size()) == 0) return value;
  }
  return std::nullopt;
}

namespace {
std::mutex& settingsMutex() {
  static std::mutex m;
  return m;
}
NetSettings::TrustAnchors& anchors() {
  // Never destroyed: requests are sent from background threads too, which may still work while the process exits.
  static NetSettings::TrustAnchors& value = *new NetSettings::TrustAnchors();
  return value;
}
}  // namespace

void NetSettings::setExtraTrustAnchorsFile(const std::string& pemPath) {
  // Every reader of the file (the HTTPS client, the web engine, whose certificate database takes absolute paths only)
  // reads the file the host meant: a relative path is taken from the working folder now, not whenever a reader looks.
  std::string path = pemPath;
  if (!path.empty() && std::filesystem::path(path).is_relative()) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (!error) path = absolute.lexically_normal().string();
  }
  std::lock_guard<std::mutex> lock(settingsMutex());
  anchors().pemPath = path;
  ++anchors().version;
}

std::string NetSettings::extraTrustAnchorsFile() {
  std::lock_guard<std::mutex> lock(settingsMutex());
  return anchors().pemPath;
}

NetSettings::TrustAnchors NetSettings::extraTrustAnchors() {
  std::lock_guard<std::mutex> lock(settingsMutex());
  return anchors();
}

}  // namespace pelora::platform
