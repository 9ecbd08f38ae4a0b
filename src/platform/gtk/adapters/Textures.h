// An image's bytes as a GDK texture (none when GDK can't decode them).
#pragma once

#include <gtk/gtk.h>

#include "platform/gtk/GObjectRef.h"
#include "platform/ui/Image.h"

namespace pelora::platform {

inline GObjectRef<GdkTexture> textureOf(const Image& image) {
  GBytes* bytes = g_bytes_new(image.data().data(), image.data().size());
  GdkTexture* texture = gdk_texture_new_from_bytes(bytes, nullptr);
  g_bytes_unref(bytes);
  return GObjectRef<GdkTexture>::adopt(texture);
}

}  // namespace pelora::platform
