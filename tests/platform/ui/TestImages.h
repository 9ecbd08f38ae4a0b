// Tiny encoded image headers for tests: enough for the header readers, no pixel data.
#pragma once

#include <cstdint>
#include <string>

namespace pelora::platform::testing {

inline std::string pngHeader(uint32_t width, uint32_t height) {
  std::string b("\x89PNG\r\n\x1a\n", 8);
  b += std::string("\0\0\0\x0d", 4);
  b += "IHDR";
  for (uint32_t v : {width, height}) {
    b.push_back(char(v >> 24));
    b.push_back(char(v >> 16));
    b.push_back(char(v >> 8));
    b.push_back(char(v));
  }
  b += std::string("\x08\x06\0\0\0", 5);
  b += std::string("\0\0\0\0", 4);  // CRC, not checked
  return b;
}

}  // namespace pelora::platform::testing
