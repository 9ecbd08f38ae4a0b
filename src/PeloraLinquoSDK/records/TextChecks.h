// Small checks of text the kit reads from people and from the network, in one place so every part judges alike.
// Pure functions; safe from any thread.
#pragma once

#include <string_view>

namespace pelora {

// True for '0' to '9' only: other numerals (Arabic-Indic, full-width) are not card digits.
constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
// True when every byte is one of "0123456789" (the empty text included).
bool isAsciiDigits(std::string_view text);
// True when the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(std::string_view text);

}  // namespace pelora
