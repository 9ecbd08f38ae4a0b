// Text helpers for a host that draws its own card form: the same digit filtering and grouping the kit's card field
// uses. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "PeloraLinquoSDK/Export.h"

namespace pelora {

// The text with every character removed that is not one of "0123456789" (other numerals are removed too).
PELORA_EXPORT std::string onlyDigits(const std::string& text);
// A card number for display: its first 20 digits in groups of 4 joined by " " (a trailing backslash is dropped).
PELORA_EXPORT std::string formatAsCreditCardNumber(const std::string& text);
// An expiry for display: its first 4 digits as month "/" year; a first digit 2-9 becomes "0" + digit + "/"
// (a trailing "/" is dropped first).
PELORA_EXPORT std::string formatAsDate(const std::string& text);
// The digits of the text, cut to `length`.
PELORA_EXPORT std::string formatAsCVV(const std::string& text, std::size_t length);
// The kit's image asset of that name as standard base64 of its PNG bytes, no line breaks; absent when there is no
// such image or it is not a PNG.
PELORA_EXPORT std::optional<std::string> asBase64Image(const std::string& name);

}  // namespace pelora
