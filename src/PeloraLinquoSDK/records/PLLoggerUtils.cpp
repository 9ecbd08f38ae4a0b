/*
 * Builds a debug line in two steps: logTexts joins a local time stamp and the quoted items, then
 * debugQuoted escapes that whole text once more before it is printed. One atomic flag, shared by
 * all threads, gates the output. The notification handler sets or clears it from the identifier it
 * receives, and resetForTesting clears it.
 */
#include "PeloraLinquoSDK/records/PLLoggerUtils.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "PeloraLinquoSDK/records/JsonSupport.h"

namespace pelora {

namespace {

std::atomic<bool> g_loggingEnabled{false};

std::string timeText() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t seconds = system_clock::to_time_t(now);
  // Keeps only the part within the current second: 1234567 ms since the epoch gives 567.
  auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  // localtime_r fills the caller's own struct, so threads logging at once do not share a result
  // buffer as they would with localtime.
  localtime_r(&seconds, &local);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  return buffer;
}

}  // namespace

void PLLoggerUtils::logTexts(const std::vector<std::string>& items, const std::string& separator) {
  // The switch is tested here too because logTexts is public and can be called without going
  // through log().
  if (!isLoggingEnabled() || items.empty()) return;
  std::string text = timeText();
  for (const auto& item : items) {
    text += separator;
    text += '"';
    text += item;
    text += '"';
  }
  // The quotes put round each item are escaped here as well: items a and b with a space as
  // separator print as "12:00:00.000 \"a\" \"b\"".
  std::string line = debugQuoted(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void PLLoggerUtils::didStartTestCaseWithNotification(const Notification& notification) {
  if (!notification.userInfo) return;
  auto id = jsonutil::stringAt(*notification.userInfo, "id");
  if (!id) return;
  // An identifier that differs switches logging off again, even if an earlier notification had
  // switched it on.
  g_loggingEnabled.store(*id == testCaseIdentifier);
}

bool PLLoggerUtils::isLoggingEnabled() { return g_loggingEnabled.load(); }

std::string PLLoggerUtils::debugQuoted(const std::string& text) {
  std::string out = "\"";
  // The bytes must be unsigned: as negative chars, the bytes of multi-byte UTF-8 characters would
  // pass the c < 0x20 test and be escaped instead of copied.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buffer[12];
          std::snprintf(buffer, sizeof buffer, "\\u{%X}", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

void PLLoggerUtils::resetForTesting() { g_loggingEnabled.store(false); }

}  // namespace pelora
