/*
 * Applies the gateway's size and depth limits before JSON is parsed, reporting a refusal as a
 * discarded value or as an exception.
 */
#include "PeloraLinquoSDK/records/JsonLimits.h"

#include "PeloraLinquoSDK/gateway/GatewaySettings.h"
#include "platform/json/BoundedJson.h"

namespace pelora::jsonlimits {

bool depthWithin(std::string_view text, std::size_t maxDepth) { return platform::json::depthWithin(text, maxDepth); }

nlohmann::json parseOrDiscard(std::string_view text) {
  return platform::json::parseBounded(text, GatewaySettings::maxAnswerBytes(), GatewaySettings::maxJsonDepth());
}

nlohmann::json parseOrThrow(std::string_view text) {
  // The size test comes first because it is immediate, while the depth test walks the text.
  if (text.size() > GatewaySettings::maxAnswerBytes()) {
    // Id 101 is the library's own for syntax errors, so callers need only one catch.
    throw nlohmann::json::parse_error::create(101, 0, "JSON text too large", nullptr);
  }
  if (!depthWithin(text, GatewaySettings::maxJsonDepth())) {
    throw nlohmann::json::parse_error::create(101, 0, "JSON nested too deeply", nullptr);
  }
  return nlohmann::json::parse(text.begin(), text.end());
}

}  // namespace pelora::jsonlimits
