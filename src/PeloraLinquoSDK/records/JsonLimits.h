#pragma once
// Bounds on JSON read from outside the process (gateway answers, ACS messages, JOSE headers and keys, page results):
// text longer than GatewaySettings::maxAnswerBytes() or nesting deeper than GatewaySettings::maxJsonDepth() is refused
// before anything is parsed, so no later walk, copy or comparison of the value can run out of memory or stack.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

namespace pelora::jsonlimits {

// True when arrays and objects in `text` nest at most `maxDepth` levels (texts inside strings don't count). One pass,
// no allocation; stops at the first level too deep. Says nothing about whether the text is valid JSON.
bool depthWithin(std::string_view text, std::size_t maxDepth);

// The parsed value, or a discarded value (is_discarded()) when the text is too large, too deep or not JSON. Never
// throws.
nlohmann::json parseOrDiscard(std::string_view text);

// The parsed value; throws nlohmann::json::parse_error when the text is too large, too deep or not JSON.
nlohmann::json parseOrThrow(std::string_view text);

}  // namespace pelora::jsonlimits
