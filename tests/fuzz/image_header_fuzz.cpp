// Image bytes from downloads and resources, and base64 images from the challenge screens: only the header is read,
// for the format and the size. An image it gives has a known format, whole pixels on each side and keeps the bytes
// as they came; anything else gives none.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "FuzzInput.h"
#include "platform/ui/Image.h"

namespace {

void check(const pelora::platform::Image& image) {
  const auto pixels = image.pixelSize();
  const bool whole = pixels.width >= 1 && pixels.height >= 1 && std::floor(pixels.width) == pixels.width &&
                     std::floor(pixels.height) == pixels.height;
  const auto& format = image.format();
  if (!whole || (format != "png" && format != "jpeg" && format != "gif") || image.scale() != 1 ||
      image.size().width != pixels.width || image.size().height != pixels.height) {
    std::fprintf(stderr, "%s image of %g x %g pixels at scale %g\n", format.c_str(), pixels.width, pixels.height,
                 image.scale());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using pelora::platform::Image;
  const std::string bytes = pelora::fuzz::text(data, size);
  if (const auto image = Image::fromData(bytes)) {
    check(*image);
    if (image->data() != bytes) std::abort();
  }
  // The same input as base64 text: the lenient decoding, then the same reading.
  if (const auto image = Image::fromBase64(bytes)) check(*image);
  return 0;
}
