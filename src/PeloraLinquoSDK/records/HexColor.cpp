#include "PeloraLinquoSDK/records/HexColor.h"
#include "PeloraLinquoSDK/testing/KitTesting.h"

#include <cctype>
#include <cstdint>
#include <mutex>

namespace pelora {

namespace {

// Bytes of multi-byte UTF-8 sequences count as alphanumeric: kit colours are ASCII, and trimming must never split
// a character.
bool isAlphanumeric(unsigned char c) { return c >= 0x80 || std::isalnum(c); }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::size_t characterCount(const std::string& utf8) {
  std::size_t count = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) ++count;  // continuation bytes belong to the character before
  }
  return count;
}

struct DefaultColor {
  std::mutex mutex;
  platform::Color color = colorFromHex("40C1AC");
};

DefaultColor& defaultColor() {
  static DefaultColor d;
  return d;
}

}  // namespace

platform::Color colorFromHex(const std::string& hex) {
  std::size_t begin = 0, end = hex.size();
  while (begin < end && !isAlphanumeric(static_cast<unsigned char>(hex[begin]))) ++begin;
  while (end > begin && !isAlphanumeric(static_cast<unsigned char>(hex[end - 1]))) --end;
  const std::string trimmed = hex.substr(begin, end - begin);

  std::uint64_t n = 0;
  for (char c : trimmed) {
    int d = hexDigit(c);
    if (d < 0) break;
    n = (n << 4) | static_cast<std::uint64_t>(d);  // only lengths up to 8 matter; longer texts give black anyway
  }

  unsigned r = 0, g = 0, b = 0, a = 255;
  switch (characterCount(trimmed)) {
    case 8:
      a = static_cast<unsigned>((n >> 24) & 0xFF);
      r = static_cast<unsigned>((n >> 16) & 0xFF);
      g = static_cast<unsigned>((n >> 8) & 0xFF);
      b = static_cast<unsigned>(n & 0xFF);
      break;
    case 6:
      r = static_cast<unsigned>((n >> 16) & 0xFF);
      g = static_cast<unsigned>((n >> 8) & 0xFF);
      b = static_cast<unsigned>(n & 0xFF);
      break;
    case 3:
      r = static_cast<unsigned>(((n >> 8) & 0xF) * 17);
      g = static_cast<unsigned>(((n >> 4) & 0xF) * 17);
      b = static_cast<unsigned>((n & 0xF) * 17);
      break;
    default:
      break;
  }
  return platform::Color(r / 255.0, g / 255.0, b / 255.0, a / 255.0);
}

platform::Color peloraDefaultColor() {
  auto& d = defaultColor();
  std::lock_guard<std::mutex> lock(d.mutex);
  return d.color;
}

void setPeloraDefaultColor(const platform::Color& color) {
  auto& d = defaultColor();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.color = color;
}

void resetPeloraDefaultColorForTesting() { setPeloraDefaultColor(colorFromHex("40C1AC")); }

}  // namespace pelora
