/*
 * Recognises PNG, JPEG and GIF data by its leading bytes and reads the pixel size from the headers
 * without decoding any pixels. An image keeps the encoded bytes behind a shared pointer, so copies
 * with another rendering mode or bundle directory share them. Base64 text is decoded first and
 * then takes the same path.
 */
#include "platform/ui/Image.h"

#include <cstdint>

namespace pelora::platform {
namespace {

// The caller must have checked that four bytes exist at this offset. The uint8_t casts matter
// where char is signed: 0xFF would otherwise widen to a value with all upper bits set.
uint32_t be32(const std::string& s, size_t at) {
  return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) | (uint32_t(uint8_t(s[at + 2])) << 8) |
         uint32_t(uint8_t(s[at + 3]));
}
uint32_t be16(const std::string& s, size_t at) { return (uint32_t(uint8_t(s[at])) << 8) | uint32_t(uint8_t(s[at + 1])); }
uint32_t le16(const std::string& s, size_t at) { return (uint32_t(uint8_t(s[at + 1])) << 8) | uint32_t(uint8_t(s[at])); }

bool readPng(const std::string& b, Size& out) {
  static const char sig[] = "\x89PNG\r\n\x1a\n";
  // The 24 bytes cover the signature (8), chunk length (4), chunk type (4), width at 16 and height
  // at 20.
  if (b.size() < 24 || b.compare(0, 8, sig, 8) != 0 || b.compare(12, 4, "IHDR") != 0) return false;
  uint32_t w = be32(b, 16), h = be32(b, 20);
  if (w == 0 || h == 0) return false;
  out = {double(w), double(h)};
  return true;
}

bool readGif(const std::string& b, Size& out) {
  if (b.size() < 10 || (b.compare(0, 6, "GIF87a") != 0 && b.compare(0, 6, "GIF89a") != 0)) return false;
  // GIF stores the low byte first: 40 01 is 0x0140, a width of 320.
  uint32_t w = le16(b, 6), h = le16(b, 8);
  if (w == 0 || h == 0) return false;
  out = {double(w), double(h)};
  return true;
}

// Walks the JPEG segments up to the first start-of-frame marker.
bool readJpeg(const std::string& b, Size& out) {
  if (b.size() < 4 || uint8_t(b[0]) != 0xFF || uint8_t(b[1]) != 0xD8) return false;
  size_t at = 2;
  while (at + 4 <= b.size()) {
    if (uint8_t(b[at]) != 0xFF) return false;
    uint8_t marker = uint8_t(b[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // These markers stand alone, with no length field after them.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    uint32_t len = be16(b, at + 2);
    // The length counts its own two bytes, so less than 2 is malformed. A segment at 2 with length
    // 16 puts the next marker at 20.
    if (len < 2 || at + 2 + len > b.size()) return false;
    // C4, C8 and CC lie in the same range but don't start a frame.
    bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      // Seven bytes cover length, precision, height and width, so the reads below stay inside the
      // segment. Height comes before width.
      if (len < 7) return false;
      uint32_t h = be16(b, at + 5), w = be16(b, at + 7);
      if (w == 0 || h == 0) return false;
      out = {double(w), double(h)};
      return true;
    }
    at += 2 + len;
  }
  return false;
}

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string decodeBase64Lenient(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    int v = base64Value(c);
    // Characters outside the alphabet, such as line breaks, are skipped.
    if (v < 0) continue;
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    // "TW" gives 19 and 22: 12 bits, of which the upper 8 are 77, "M", and 4 wait for the next
    // character. Bits left over at the end are dropped.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(char((acc >> bits) & 0xFF));
    }
  }
  return out;
}

std::optional<Image> Image::fromData(std::string bytes, std::string tag, double scale) {
  Image img;
  if (readPng(bytes, img.pixels_)) {
    img.format_ = "png";
  } else if (readJpeg(bytes, img.pixels_)) {
    img.format_ = "jpeg";
  } else if (readGif(bytes, img.pixels_)) {
    img.format_ = "gif";
  } else {
    return std::nullopt;
  }
  img.tag_ = std::move(tag);
  // size() divides by the scale, so zero, negative and NaN become 1.
  img.scale_ = scale > 0 ? scale : 1;
  img.data_ = std::make_shared<const std::string>(std::move(bytes));
  return img;
}

std::optional<Image> Image::fromBase64(const std::string& text, std::string tag) {
  return fromData(decodeBase64Lenient(text), std::move(tag));
}

Size Image::size() const { return {pixels_.width / scale_, pixels_.height / scale_}; }

Image Image::withRenderingMode(RenderingMode mode) const {
  Image copy = *this;
  copy.mode_ = mode;
  return copy;
}

Image Image::withBundleDirectory(std::string directory) const {
  Image copy = *this;
  copy.bundle_ = std::move(directory);
  return copy;
}

bool operator==(const Image& a, const Image& b) {
  // Copies share their data, so the pointer test spares them the byte comparison.
  return a.tag_ == b.tag_ && a.mode_ == b.mode_ && a.scale_ == b.scale_ &&
         (a.data_ == b.data_ || *a.data_ == *b.data_);
}

}  // namespace pelora::platform
