/*
 * A byte scan, tracking just string state and a nesting counter, decides whether the parser sees
 * the text at all.
 */
#include "platform/json/BoundedJson.h"

namespace pelora::platform::json {

bool depthWithin(std::string_view text, std::size_t maxDepth) {
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      // A backslash shields one character, so in "a\"[" the bracket is still string text.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > maxDepth) return false;
        break;
      case ']':
      case '}':
        // Unguarded, a stray closer would wrap the unsigned counter: "][" would reach depth 0, not
        // 1.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

nlohmann::json parseBounded(std::string_view text, std::size_t maxBytes, std::size_t maxDepth) {
  // Size is checked first, so oversized text is refused without a scan.
  if (text.size() > maxBytes || !depthWithin(text, maxDepth)) {
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
  return nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

}  // namespace pelora::platform::json
