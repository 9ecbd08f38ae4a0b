// Internal helpers of the engine: log lines, UUIDs, the user-defaults store, address checks.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pelora::engine {

// One log line: the class tag first, then the items (the kit's logger; silent unless logging is switched on).
void log(const std::vector<std::string>& items);
// The current date as text, for the log lines that end with it.
std::string nowText();

// A new random UUID, upper-case 8-4-4-4-12. Throws PL3DSError.internalError when no random bytes can be had.
std::string newUuid();

// The kit's user defaults.
std::optional<std::string> defaultsGet(const std::string& key);
void defaultsSet(const std::string& key, const std::string& value);

// True for an absolute "https://host..." address: the only kind of ACS address the engine posts to.
bool isUsableAcsUrl(const std::optional<std::string>& url);

}  // namespace pelora::engine
