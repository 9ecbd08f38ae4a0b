// An image as GTK draws it: at its size in points, from the pixels made for the widget's scale. A named asset is
// read again in its @2x or @3x variant when the screen has that many pixels per point, so artwork stays crisp on
// a dense screen instead of being stretched from its 1x pixels. GTK main thread only.
#pragma once

#include <gtk/gtk.h>

#include "platform/gtk/GObjectRef.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"

namespace pelora::platform {

// `rotation`: radians, clockwise about the centre. A template image (a glyph drawn in its view's tint) takes `tint`
// as its colour. None when GDK can't decode the bytes.
GObjectRef<GdkPaintable> pointPaintable(const Image& image, int scaleFactor, double rotation = 0,
                                        const std::optional<Color>& tint = std::nullopt);

// Shows `image` (none: nothing) in `picture` at its size in points, for `widget`'s scale.
void showPointImage(GtkPicture* picture, const Image* image, GtkWidget* widget, double rotation = 0,
                    const std::optional<Color>& tint = std::nullopt);

}  // namespace pelora::platform
