// An image as GTK draws it: at its size in points, from the pixels made for the widget's scale. A named asset is
// read again in its @2x or @3x variant when the screen has that many pixels per point, so artwork stays crisp on
// a dense screen instead of being stretched from its 1x pixels. GTK main thread only.
#pragma once

#include <gtk/gtk.h>

#include "platform/gtk/GObjectRef.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"

namespace pelora::platform {

// How an image is drawn beyond its pixels.
struct PointImageLook {
  double rotation = 0;         // radians, clockwise about the centre
  std::optional<Color> tint;   // the colour of a template image (a glyph drawn in its view's tint)
  int maxHeight = 0;           // > 0: at most that many points tall (decoded no larger), the width in proportion
};

// None when GDK can't decode the bytes or the image is over the decoder's pixel cap.
GObjectRef<GdkPaintable> pointPaintable(const Image& image, int scaleFactor, const PointImageLook& look = {});

// Shows `image` (none: nothing) in `picture` at its size in points, for `widget`'s scale.
void showPointImage(GtkPicture* picture, const Image* image, GtkWidget* widget, const PointImageLook& look = {});

}  // namespace pelora::platform
