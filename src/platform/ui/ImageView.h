// A view showing an image.
#pragma once

#include <optional>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace pelora::platform {

// Keeps an optional image together with the mode for fitting it into the view, and each setter
// requests a redraw through setNeedsDisplay.
enum class ContentMode { scaleToFill, scaleAspectFit, scaleAspectFill, center };

class ImageView : public View {
 public:
  ViewKind kind() const override { return ViewKind::imageView; }
  ImageView() = default;
  explicit ImageView(std::optional<Image> image) : image_(std::move(image)) {}

  const std::optional<Image>& image() const { return image_; }
  // An empty optional takes the image away; the redraw is requested even when the new value equals
  // the old one.
  void setImage(std::optional<Image> image) {
    image_ = std::move(image);
    setNeedsDisplay();
  }
  ContentMode contentMode() const { return contentMode_; }
  void setContentMode(ContentMode mode) {
    contentMode_ = mode;
    setNeedsDisplay();
  }

 private:
  std::optional<Image> image_;
  ContentMode contentMode_ = ContentMode::scaleToFill;
};

}  // namespace pelora::platform
