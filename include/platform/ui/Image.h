// An encoded image (PNG, JPEG or GIF bytes) with its size. Headless: the pixels are never decoded, only the header.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "PeloraLinquoSDK/Export.h"
#include "platform/ui/Geometry.h"

namespace pelora::platform {

// Value type; copies share the bytes. The tag says where the image came from (an asset name or an address) so
// tests can tell images apart.
class PELORA_EXPORT Image {
 public:
  enum class RenderingMode { automatic, alwaysOriginal, alwaysTemplate };

  // Reads the size from the bytes' header. Absent when the bytes are not a PNG, JPEG or GIF image.
  // `scale` is pixels per point (1, 2 or 3).
  static std::optional<Image> fromData(std::string bytes, std::string tag = {}, double scale = 1);
  // Decodes base64 text, skipping characters outside the base64 alphabet, then as fromData().
  static std::optional<Image> fromBase64(const std::string& text, std::string tag = {});

  const std::string& tag() const { return tag_; }
  const std::string& data() const { return *data_; }
  // "png", "jpeg" or "gif".
  const std::string& format() const { return format_; }
  Size pixelSize() const { return pixels_; }
  double scale() const { return scale_; }
  // Size in points: pixels divided by scale.
  Size size() const;
  RenderingMode renderingMode() const { return mode_; }
  Image withRenderingMode(RenderingMode mode) const;
  // The resource folder a named asset was read from (empty for other images), so a display can read the variant
  // made for its own scale.
  const std::string& bundleDirectory() const { return bundle_; }
  Image withBundleDirectory(std::string directory) const;

  // Same bytes, tag and mode.
  friend bool operator==(const Image& a, const Image& b);

 private:
  Image() = default;
  std::string tag_;
  std::string bundle_;
  std::shared_ptr<const std::string> data_;
  std::string format_;
  Size pixels_;
  double scale_ = 1;
  RenderingMode mode_ = RenderingMode::automatic;
};

// Base64 decoding that skips every character outside the alphabet; stops at the first '='.
PELORA_EXPORT std::string decodeBase64Lenient(const std::string& text);

}  // namespace pelora::platform
