// An image view: the image at its size in points (crisp at the screen's scale), turned as the view is, redrawn only
// when the image, its turn or the screen's scale changes. An image the kit gives no name is decoration (a logo beside
// its title, a glyph): assistive tools skip it, as a platform's screen reader skips an image it was not told of.
#include <algorithm>
#include <optional>

#include "platform/gtk/PointImage.h"
#include "platform/gtk/adapters/Adapters.h"
#include "platform/ui/ImageView.h"

namespace pelora::platform {
namespace {

class ImageAdapter : public ViewAdapter {
 public:
  ImageAdapter(AdapterHost& host, const std::shared_ptr<View>& view) : ViewAdapter(host, view, newPicture()) {
    gtk_picture_set_can_shrink(GTK_PICTURE(widget()), TRUE);
    connect(widget(), "notify::scale-factor", [](GObject*, GParamSpec*, gpointer data) {
      auto* self = static_cast<ImageAdapter*>(data);
      self->shownScale_ = 0;
      self->update();
    });
  }

 private:
  void updateContent(View& view) override {
    const auto& name = view.accessibility().label;
    bool decorative = !name || name->empty();
    if (decorative != decorative_) {
      decorative_ = decorative;
      if (decorative)
        gtk_accessible_update_state(GTK_ACCESSIBLE(widget()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
      else
        gtk_accessible_reset_state(GTK_ACCESSIBLE(widget()), GTK_ACCESSIBLE_STATE_HIDDEN);
    }
    // In a row or column an image keeps its own size rather than being stretched to the row's height.
    if (view.layoutHint() == LayoutHint::flow) {
      gtk_widget_set_halign(widget(), GTK_ALIGN_CENTER);
      gtk_widget_set_valign(widget(), GTK_ALIGN_CENTER);
    }
    auto& imageView = static_cast<ImageView&>(view);
    const auto& image = imageView.image();
    const std::string* data = image ? &image->data() : nullptr;
    int scale = gtk_widget_get_scale_factor(widget());
    if (data == shown_ && scale == shownScale_ && view.rotation() == shownRotation_) return;
    shown_ = data;
    shownScale_ = scale;
    shownRotation_ = view.rotation();
    // Drawn at most 64 points tall (an issuer's logo), decoded at that height in device pixels, never larger; small
    // artwork keeps its own size.
    int drawnHeight = image ? std::min(64, static_cast<int>(image->size().height)) : 0;
    showPointImage(GTK_PICTURE(widget()), image ? &*image : nullptr, widget(),
                   {.rotation = view.rotation(), .tint = std::nullopt, .maxHeight = 64});
    if (image) gtk_widget_set_size_request(widget(), -1, drawnHeight);
  }
  const std::string* shown_ = nullptr;
  std::optional<bool> decorative_;
  int shownScale_ = 0;
  double shownRotation_ = 0;
};

}  // namespace

template <>
std::unique_ptr<ViewAdapter> makeAdapter<ViewKind::imageView>(AdapterHost& host, const std::shared_ptr<View>& view) {
  return std::make_unique<ImageAdapter>(host, view);
}

}  // namespace pelora::platform
