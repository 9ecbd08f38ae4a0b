// The kit's one debug logger, used by the 3-D Secure engine to trace its message loop.
//
// Off at start. Only didStartTestCaseWithNotification() switches it, and the kit never registers that handler, so
// logging stays off unless a host or test harness calls it. While on, each call writes one line to the standard
// output: the whole text "HH:mm:ss.SSS" + separator + each item in double quotes (items joined by the separator)
// in escaped, quoted form (the line in double quotes; inner double quotes and backslashes escaped; line breaks,
// carriage returns and tabs as \n, \r, \t; other control characters as \u{XX}).
// Callers must never pass keys, card data, decrypted messages or typed one-time passwords as items.
// Safe from any thread; each line is written with one call.
#pragma once

#include <atomic>
#include <locale>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace pelora {

class PLLoggerUtils {
 public:
  // The test-case identifier that switches logging on.
  static constexpr const char* testCaseIdentifier = "QZ_LMN_83742_958";

  // A notification as far as the handler needs it.
  struct Notification {
    std::string name;
    std::optional<nlohmann::json> userInfo;
  };

  // Writes one line while logging is on; returns at once (before formatting anything) while it is off.
  // Items: texts print as they are, other values by their plain description. `items` must not be empty.
  template <class... Items>
  static void log(const Items&... items) {
    if (!isLoggingEnabled()) return;
    logTexts({describe(items)...}, " ");
  }
  static void logTexts(const std::vector<std::string>& items, const std::string& separator);

  // Sets the switch to whether userInfo["id"] equals testCaseIdentifier exactly; changes nothing when there is no
  // user info or no text under "id".
  void didStartTestCaseWithNotification(const Notification& notification);

  static bool isLoggingEnabled();

  // The line log() would write for `text` (without the line break): quoted and escaped.
  static std::string debugQuoted(const std::string& text);

  // Tests only: switch off.
  static void resetForTesting();

 private:
  static std::string describe(const std::string& v) { return v; }
  static std::string describe(const char* v) { return v ? v : ""; }
  static std::string describe(bool v) { return v ? "true" : "false"; }
  static std::string describe(const nlohmann::json& v) { return v.dump(); }
  template <class T>
  static std::string describe(const T& v) {
    std::ostringstream out;
    out.imbue(std::locale::classic());  // numbers logged alike whatever locale the host made global
    out << v;
    return out.str();
  }
};

}  // namespace pelora
