// An image view: the image's texture, redrawn only when the image data changes.
#include <algorithm>

#include "platform/gtk/adapters/Adapters.h"
#include "platform/gtk/adapters/Textures.h"
#include "platform/ui/ImageView.h"

namespace pelora::platform {
namespace {

class ImageAdapter : public ViewAdapter {
 public:
  ImageAdapter(AdapterHost& host, const std::shared_ptr<View>& view) : ViewAdapter(host, view, gtk_picture_new()) {
    gtk_picture_set_can_shrink(GTK_PICTURE(widget()), TRUE);
  }

 private:
  void updateContent(View& view) override {
    const auto& image = static_cast<ImageView&>(view).image();
    const std::string* data = image ? &image->data() : nullptr;
    if (data == shown_) return;
    shown_ = data;
    // Drawn at most 64 points tall: decoded at that height in device pixels, never larger.
    int drawnHeight = image ? std::min(64, static_cast<int>(image->size().height)) : 0;
    auto texture = image ? textureOf(*image, drawnHeight * gtk_widget_get_scale_factor(widget())) : GObjectRef<GdkTexture>();
    gtk_picture_set_paintable(GTK_PICTURE(widget()), texture ? GDK_PAINTABLE(texture.get()) : nullptr);
    if (image) gtk_widget_set_size_request(widget(), -1, drawnHeight);
  }
  const std::string* shown_ = nullptr;
};

}  // namespace

template <>
std::unique_ptr<ViewAdapter> makeAdapter<ViewKind::imageView>(AdapterHost& host, const std::shared_ptr<View>& view) {
  return std::make_unique<ImageAdapter>(host, view);
}

}  // namespace pelora::platform
