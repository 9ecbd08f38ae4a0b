// Code-point counting and slicing of UTF-8 text, for text ranges measured in characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelora::platform {

// A range of characters (code points) in a text.
struct TextRange {
  size_t location = 0;
  size_t length = 0;
  size_t end() const { return location + length; }
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

namespace utf8 {

// Number of code points; a byte that starts no valid sequence counts as one.
size_t length(std::string_view text);
// Byte offset of code point `index`; the text's size when index >= length.
size_t byteOffset(std::string_view text, size_t index);
// The code points [location, location + length), clamped to the text.
std::string substring(std::string_view text, TextRange range);
// Replaces the code points of `range` (clamped to the text) with `replacement`.
std::string replace(std::string_view text, TextRange range, std::string_view replacement);

}  // namespace utf8
}  // namespace pelora::platform
