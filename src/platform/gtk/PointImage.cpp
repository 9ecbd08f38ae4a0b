/*
 * Wraps a texture in a small GObject that GTK can measure in points and draw at any size.
 * pointPaintable chooses the pixels, limits the height, tints template images and fills in the
 * object. GTK then calls the object's paintable functions to lay it out and draw it, and
 * showPointImage hands the result to a picture. The fields are set before the object is returned
 * and not changed afterwards, which its static flags rely on.
 */
#include "platform/gtk/PointImage.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/gtk/adapters/Textures.h"
#include "platform/ui/ResourceBundle.h"

// A paintable of a texture whose intrinsic size is the image's size in points rather than its pixel count.
struct PeloraPointImage {
  GObject parent;
  // An owned reference, released in finalize.
  GdkTexture* texture;
  double width, height;
  double degrees;  // turned about its centre
};
struct PeloraPointImageClass {
  GObjectClass parent;
};

static void pelora_point_image_paintable_init(GdkPaintableInterface* iface);
G_DEFINE_TYPE_WITH_CODE(PeloraPointImage, pelora_point_image, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(GDK_TYPE_PAINTABLE, pelora_point_image_paintable_init))

static void pelora_point_image_init(PeloraPointImage*) {}

static void pelora_point_image_finalize(GObject* object) {
  g_clear_object(&reinterpret_cast<PeloraPointImage*>(object)->texture);
  // The parent's finalize comes last because it ends the object's life; the fields can't be
  // touched after it.
  G_OBJECT_CLASS(pelora_point_image_parent_class)->finalize(object);
}

static void pelora_point_image_class_init(PeloraPointImageClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = pelora_point_image_finalize;
}

static void pelora_point_image_paintable_init(GdkPaintableInterface* iface) {
  iface->snapshot = [](GdkPaintable* paintable, GdkSnapshot* snapshot, double width, double height) {
    auto* self = reinterpret_cast<PeloraPointImage*>(paintable);
    if (self->degrees == 0) {
      gdk_paintable_snapshot(GDK_PAINTABLE(self->texture), snapshot, width, height);
      return;
    }
    GtkSnapshot* s = GTK_SNAPSHOT(snapshot);
    // The last transform acts on the texture first: its centre moves to the origin, it turns
    // there, then it moves back. For 40 by 20 the shifts are (-20, -10) and (20, 10). Save and
    // restore keep the turn from reaching whatever is drawn next.
    gtk_snapshot_save(s);
    graphene_point_t centre = GRAPHENE_POINT_INIT(static_cast<float>(width / 2), static_cast<float>(height / 2));
    gtk_snapshot_translate(s, &centre);
    gtk_snapshot_rotate(s, static_cast<float>(self->degrees));
    graphene_point_t back = GRAPHENE_POINT_INIT(static_cast<float>(-width / 2), static_cast<float>(-height / 2));
    gtk_snapshot_translate(s, &back);
    gdk_paintable_snapshot(GDK_PAINTABLE(self->texture), snapshot, width, height);
    gtk_snapshot_restore(s);
  };
  iface->get_flags = [](GdkPaintable*) {
    return static_cast<GdkPaintableFlags>(GDK_PAINTABLE_STATIC_SIZE | GDK_PAINTABLE_STATIC_CONTENTS);
  };
  // The angle plays no part in the reported size: a 40 by 20 image turned a quarter still reports
  // 40 by 20.
  iface->get_intrinsic_width = [](GdkPaintable* p) {
    return static_cast<int>(std::lround(reinterpret_cast<PeloraPointImage*>(p)->width));
  };
  iface->get_intrinsic_height = [](GdkPaintable* p) {
    return static_cast<int>(std::lround(reinterpret_cast<PeloraPointImage*>(p)->height));
  };
  iface->get_intrinsic_aspect_ratio = [](GdkPaintable* p) {
    auto* self = reinterpret_cast<PeloraPointImage*>(p);
    // Uses the unrounded sizes; 0 tells GTK there is no preferred ratio.
    return self->height > 0 ? self->width / self->height : 0.0;
  };
}

namespace pelora::platform {
namespace {

// The texture's shape (its alpha) filled with `tint`.
GObjectRef<GdkTexture> tinted(GdkTexture* texture, const Color& tint) {
  int width = gdk_texture_get_width(texture), height = gdk_texture_get_height(texture);
  std::vector<guchar> pixels(static_cast<size_t>(width) * height * 4);
  gdk_texture_download(texture, pixels.data(), static_cast<size_t>(width) * 4);  // B, G, R, A premultiplied
  auto channel = [](double v) { return std::clamp(v, 0.0, 1.0); };
  for (size_t i = 0; i < pixels.size(); i += 4) {
    // The pixel's own colour is dropped and the tint is premultiplied by the combined alpha. A
    // pixel alpha of 128 under a tint alpha of 0.5 gives about 0.251, so a full red channel and
    // the alpha are both stored as 64.
    double alpha = pixels[i + 3] / 255.0 * channel(tint.a());
    pixels[i] = static_cast<guchar>(std::lround(channel(tint.b()) * alpha * 255));
    pixels[i + 1] = static_cast<guchar>(std::lround(channel(tint.g()) * alpha * 255));
    pixels[i + 2] = static_cast<guchar>(std::lround(channel(tint.r()) * alpha * 255));
    pixels[i + 3] = static_cast<guchar>(std::lround(alpha * 255));
  }
  // g_bytes_new copies the pixels, so the vector may go when the function returns.
  GBytes* bytes = g_bytes_new(pixels.data(), pixels.size());
  GdkTexture* out = gdk_memory_texture_new(width, height, GDK_MEMORY_DEFAULT, bytes, static_cast<size_t>(width) * 4);
  g_bytes_unref(bytes);
  return GObjectRef<GdkTexture>::adopt(out);
}

}  // namespace

GObjectRef<GdkPaintable> pointPaintable(const Image& image, int scaleFactor, const PointImageLook& look) {
  const Image* source = &image;
  // Declared out here because source may point into it until the texture is made.
  std::optional<Image> variant;
  if (!image.bundleDirectory().empty() && !image.tag().empty() && scaleFactor > image.scale()) {
    variant = ResourceBundle(image.bundleDirectory()).image(image.tag(), std::min(scaleFactor, 3));
    // Only a variant of the same size in points stands in for the image.
    if (variant && std::abs(variant->size().width - image.size().width) < 1 &&
        std::abs(variant->size().height - image.size().height) < 1)
      source = &*variant;
  }
  // Measured from the image, not the variant, so the layout stays the same whichever pixels are
  // used. With a limit of 50, 200 by 100 becomes 100 by 50; the width is scaled first, while
  // height still holds the old value.
  double width = image.size().width, height = image.size().height;
  if (look.maxHeight > 0 && height > look.maxHeight) {
    width *= look.maxHeight / height;
    height = look.maxHeight;
  }
  // The limit is in points but decoding counts pixels: 50 points at a scale of 2 asks for 100.
  auto texture = textureOf(*source, look.maxHeight > 0 ? static_cast<int>(std::ceil(height * scaleFactor)) : 0);
  if (!texture) return {};
  if (look.tint && image.renderingMode() == Image::RenderingMode::alwaysTemplate)
    texture = tinted(texture.get(), *look.tint);
  auto* paintable = static_cast<PeloraPointImage*>(g_object_new(pelora_point_image_get_type(), nullptr));
  // The paintable needs a reference of its own, as the local one ends with this function.
  paintable->texture = GDK_TEXTURE(g_object_ref(texture.get()));
  paintable->width = width;
  paintable->height = height;
  // gtk_snapshot_rotate takes degrees, so pi / 2 becomes 90; a rotation of 0 stays exactly 0 and
  // takes the plain drawing path.
  paintable->degrees = look.rotation * 180 / std::numbers::pi;
  return GObjectRef<GdkPaintable>::adopt(GDK_PAINTABLE(paintable));
}

void showPointImage(GtkPicture* picture, const Image* image, GtkWidget* widget, const PointImageLook& look) {
  // The scale is read once, here, so a widget whose scale changes needs another call. A null image
  // or a failed decode leaves an empty reference, which clears the picture.
  auto paintable = image ? pointPaintable(*image, gtk_widget_get_scale_factor(widget), look) : GObjectRef<GdkPaintable>();
  gtk_picture_set_paintable(picture, paintable.get());
}

}  // namespace pelora::platform
