// Reading JSON text from outside the process within bounds: text over a size cap or nesting deeper than a depth cap is
// refused before anything is parsed, so no parse, walk, copy or comparison of the value can take unbounded memory or
// run out of stack. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

namespace pelora::platform::json {

// True when arrays and objects in `text` nest at most `maxDepth` levels (texts inside strings don't count). One pass,
// no allocation; stops at the first level too deep. Says nothing about whether the text is valid JSON.
bool depthWithin(std::string_view text, std::size_t maxDepth);

// The parsed value, or a discarded value (is_discarded()) when the text is longer than `maxBytes`, nests deeper than
// `maxDepth` or is not JSON. Never throws.
nlohmann::json parseBounded(std::string_view text, std::size_t maxBytes, std::size_t maxDepth);

}  // namespace pelora::platform::json
