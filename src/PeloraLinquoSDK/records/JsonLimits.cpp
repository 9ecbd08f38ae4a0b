#include "PeloraLinquoSDK/records/JsonLimits.h"

#include "PeloraLinquoSDK/gateway/GatewaySettings.h"

namespace pelora::jsonlimits {

bool depthWithin(std::string_view text, std::size_t maxDepth) {
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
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
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

nlohmann::json parseOrDiscard(std::string_view text) {
  if (!depthWithin(text, GatewaySettings::maxJsonDepth())) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

nlohmann::json parseOrThrow(std::string_view text) {
  if (!depthWithin(text, GatewaySettings::maxJsonDepth())) {
    throw nlohmann::json::parse_error::create(101, 0, "JSON nested too deeply", nullptr);
  }
  return nlohmann::json::parse(text.begin(), text.end());
}

}  // namespace pelora::jsonlimits
