/*
 * Converts between code point positions and byte offsets by walking UTF-8 text one sequence at a
 * time. The public functions rest on sequenceLength, which returns at least 1, so the walks end
 * even on malformed text.
 */
#include "platform/ui/Utf8.h"

#include <algorithm>

namespace pelora::platform::utf8 {
namespace {

// Length in bytes of the sequence starting at `at`; 1 for a stray or truncated byte.
size_t sequenceLength(std::string_view text, size_t at) {
  unsigned char c = static_cast<unsigned char>(text[at]);
  // The high bits of the lead byte give the length: 0xC3 shifted right by 5 is 0x6, so 2 bytes. A
  // continuation byte in lead position falls through to 1.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  // Checked before the loop so that it can't read past the end.
  if (at + n > text.size()) return 1;
  for (size_t i = 1; i < n; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

}  // namespace

size_t length(std::string_view text) {
  size_t count = 0;
  for (size_t at = 0; at < text.size(); at += sequenceLength(text, at)) ++count;
  return count;
}

size_t byteOffset(std::string_view text, size_t index) {
  size_t at = 0;
  // For "aéb" and index 2, at goes from 0 to 1 to 3.
  for (size_t i = 0; i < index && at < text.size(); ++i) at += sequenceLength(text, at);
  return std::min(at, text.size());
}

std::string substring(std::string_view text, TextRange range) {
  size_t from = byteOffset(text, range.location);
  size_t to = byteOffset(text, range.location + range.length);
  return std::string(text.substr(from, to - from));
}

std::string replace(std::string_view text, TextRange range, std::string_view replacement) {
  size_t from = byteOffset(text, range.location);
  size_t to = byteOffset(text, range.location + range.length);
  std::string out;
  out.reserve(text.size() - (to - from) + replacement.size());
  out.append(text.substr(0, from)).append(replacement).append(text.substr(to));
  return out;
}

}  // namespace pelora::platform::utf8
