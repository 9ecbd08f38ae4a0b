#include "platform/gtk/adapters/Textures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/ui/ImageLoader.h"

namespace pelora::platform {
namespace {

// Bytes are fed a slice at a time, so a refused header stops the feeding as well as the decoder.
constexpr size_t sliceBytes = 64 * 1024;

struct Decode {
  int maxHeightPx = 0;
  bool refused = false;
};

void sizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* decode = static_cast<Decode*>(data);
  if (!ImageLoader::isWithinPixelCap({static_cast<double>(width), static_cast<double>(height)})) {
    decode->refused = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);  // a size of nothing ends the decoder before it allocates
    return;
  }
  if (decode->maxHeightPx > 0 && height > decode->maxHeightPx) {
    int scaledWidth = std::max(1, static_cast<int>(std::lround(double(width) * decode->maxHeightPx / height)));
    gdk_pixbuf_loader_set_size(loader, scaledWidth, decode->maxHeightPx);
  }
}

// A GIF's frames each carry their own size, which the screen size in its header does not bound, and the decoder
// sets aside memory for a frame's size before reading its pixels: each frame's claim is held to the cap as well. The
// blocks are walked as the decoder reads them, passing over a byte that starts none, up to the trailer or the end.
bool gifFramesWithinCap(const std::string& gif) {
  auto byte = [&](size_t at) { return at < gif.size() ? uint8_t(gif[at]) : uint8_t(0); };
  auto le16 = [&](size_t at) { return double(byte(at) | (byte(at + 1) << 8)); };
  auto colorTable = [](uint8_t flags) -> size_t { return flags & 0x80 ? size_t(3) << ((flags & 7) + 1) : 0; };
  size_t at = 13 + colorTable(byte(10));
  auto skipSubBlocks = [&] {
    while (at < gif.size()) {
      size_t length = byte(at);
      at += 1 + length;
      if (length == 0) return;
    }
  };
  while (at < gif.size()) {
    const uint8_t introducer = byte(at++);
    if (introducer == ';') break;
    if (introducer == '!') {
      ++at;  // the extension's label
      skipSubBlocks();
    } else if (introducer == ',') {
      const double width = le16(at + 4), height = le16(at + 6);
      // An empty frame sets nothing aside.
      if (width > 0 && height > 0 && !ImageLoader::isWithinPixelCap({width, height})) return false;
      at += 9 + colorTable(byte(at + 8)) + 1;  // position and size, flags, local colours, the code size
      skipSubBlocks();
    }
  }
  return true;
}

}  // namespace

GObjectRef<GdkTexture> textureOf(const Image& image, int maxHeightPx) {
  // The kit's reading of the header first: a claim over the cap is not handed to a decoder at all.
  if (!ImageLoader::isWithinPixelCap(image.pixelSize())) return {};
  const std::string& bytes = image.data();
  if (image.format() == "gif" && !gifFramesWithinCap(bytes)) return {};
  Decode decode{maxHeightPx};
  auto loader = GObjectRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(sizePrepared), &decode);
  bool fed = true;
  for (size_t at = 0; at < bytes.size() && fed && !decode.refused; at += sliceBytes) {
    size_t n = std::min(sliceBytes, bytes.size() - at);
    fed = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data() + at), n, nullptr);
  }
  bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  g_signal_handlers_disconnect_by_data(loader.get(), &decode);
  if (!fed || !closed || decode.refused) return {};
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pixbuf) return {};
  return GObjectRef<GdkTexture>::adopt(gdk_texture_new_for_pixbuf(pixbuf));
}

}  // namespace pelora::platform
