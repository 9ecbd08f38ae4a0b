/*
 * Gives the engine its small shared services: log lines, time stamps, random identifiers, stored
 * settings and the check on ACS addresses. The functions are independent of each other and keep no
 * state here; the logger and the user defaults hold what persists.
 */
#include "PeloraLinquoSDK/threeds/EngineSupport.h"

#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "PeloraLinquoSDK/records/PLLoggerUtils.h"
#include "PeloraLinquoSDK/threeds/PL3DSError.h"
#include "platform/store/UserDefaults.h"

namespace pelora::engine {

void log(const std::vector<std::string>& items) {
  if (!PLLoggerUtils::isLoggingEnabled() || items.empty()) return;
  PLLoggerUtils::logTexts(items, " ");
}

std::string nowText() {
  // The local time with its offset from UTC. localtime_r fills the caller's own tm, so threads
  // logging at once don't share a buffer.
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %z", &tm);
  return buf;
}

std::string newUuid() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) throw PL3DSError::internalError("random bytes unavailable");
  // Marks the UUID as version 4 (random) and, on the next line, as the standard variant; the other
  // 122 bits stay random. For example, 0xAB in byte 6 becomes 0x4B and 0xFF in byte 8 becomes
  // 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  // 32 hex digits, 4 hyphens and the terminating zero.
  char out[37];
  std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

std::optional<std::string> defaultsGet(const std::string& key) {
  return platform::UserDefaults::standard()->string(key);
}

void defaultsSet(const std::string& key, const std::string& value) {
  auto defaults = platform::UserDefaults::standard();
  defaults->setString(key, value);
  defaults->synchronize();  // written through at once
}

bool isUsableAcsUrl(const std::optional<std::string>& url) {
  if (!url) return false;
  // A constant, not a static string: this runs on the ACS client's queue too, which may still work at exit.
  constexpr std::string_view scheme = "https://";
  // The bare scheme is refused too, which guarantees that the index scheme.size() used below holds
  // a character.
  if (url->size() <= scheme.size()) return false;
  for (size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>((*url)[i])) != scheme[i]) return false;
  }
  // A host must follow, and the address must not hide blanks or control characters.
  char first = (*url)[scheme.size()];
  if (first == '/' || first == '?' || first == '#' || first == '@') return false;
  for (unsigned char c : *url) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace pelora::engine
