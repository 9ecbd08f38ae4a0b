#include "PeloraLinquoSDK/records/HexColor.h"
#include "PeloraLinquoSDK/testing/KitTesting.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <mutex>

namespace pelora {

namespace {

// Letters, marks and numbers of every script; anything else (spaces, punctuation, symbols, a no-break space) is
// trimmed from the ends. A broken UTF-8 sequence is kept: it is nothing to trim, and it spoils the colour anyway.
bool isAlphanumeric(UChar32 c) { return c < 0 || (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0; }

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
  // Whole characters are trimmed from each end, never single bytes of one.
  const auto* text = reinterpret_cast<const std::uint8_t*>(hex.data());
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(hex.size(), INT32_MAX));
  std::int32_t begin = 0, end = length;
  while (begin < end) {
    std::int32_t next = begin;
    UChar32 c;
    U8_NEXT(text, next, end, c);
    if (isAlphanumeric(c)) break;
    begin = next;
  }
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 c;
    U8_PREV(text, begin, previous, c);
    if (isAlphanumeric(c)) break;
    end = previous;
  }
  const std::string trimmed = hex.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));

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
