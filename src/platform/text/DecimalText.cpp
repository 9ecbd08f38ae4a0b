#include "platform/text/DecimalText.h"

#include <charconv>
#include <system_error>

namespace pelora::platform {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits from `at`; returns where they stop.
std::size_t skipDigits(std::string_view text, std::size_t at) {
  while (at < text.size() && isDigit(text[at])) ++at;
  return at;
}

}  // namespace

std::optional<double> readPlainDecimal(std::string_view text) {
  std::size_t at = text.empty() || text[0] != '-' ? 0 : 1;
  std::size_t integerEnd = skipDigits(text, at);
  if (integerEnd == at) return std::nullopt;
  std::size_t end = integerEnd;
  if (end < text.size() && text[end] == '.') {
    end = skipDigits(text, integerEnd + 1);
    if (end == integerEnd + 1) return std::nullopt;
  }
  if (end != text.size()) return std::nullopt;
  double value = 0;
  // from_chars takes no "+" and no blanks, and never consults the locale; the form was checked above.
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string fixedDecimalText(double value, int fractionDigits) {
  char buffer[400];  // the widest fixed form of a double (309 digits, a sign) with 60 fraction digits
  int digits = fractionDigits < 0 ? 0 : (fractionDigits > 60 ? 60 : fractionDigits);
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
  if (ec != std::errc()) return "nan";  // cannot happen with this buffer
  return std::string(buffer, ptr);
}

}  // namespace pelora::platform
