// An image's bytes as a GDK texture. The decoder's own reading of the header, and the size of each frame of a GIF,
// are checked against the image loader's pixel cap before any pixel is decoded, so an image claiming millions of
// pixels costs nothing; an image drawn smaller than it is gets decoded (or, where the format can only decode whole,
// scaled at once) to the drawn size.
#pragma once

#include <gtk/gtk.h>

#include "platform/gtk/GObjectRef.h"
#include "platform/ui/Image.h"

namespace pelora::platform {

// None when GDK can't decode the bytes or the image is over the cap. `maxHeightPx` > 0: at most that many pixels
// tall, the width in proportion.
GObjectRef<GdkTexture> textureOf(const Image& image, int maxHeightPx = 0);

}  // namespace pelora::platform
