// A spinner: headless, so only its style, colour and animating flag exist.
#pragma once

#include "platform/ui/View.h"

namespace pelora::platform {

class ActivityIndicatorView : public View {
 public:
  ViewKind kind() const override { return ViewKind::activityIndicator; }
  enum class Style { medium, large };

  ActivityIndicatorView() = default;
  explicit ActivityIndicatorView(Style style) : style_(style) {}

  Style style() const { return style_; }
  void setStyle(Style style) {
    style_ = style;
    setNeedsDisplay();
  }
  const std::optional<Color>& color() const { return color_; }
  void setColor(std::optional<Color> color) {
    color_ = std::move(color);
    setNeedsDisplay();
  }
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool hides) { hidesWhenStopped_ = hides; }

  bool isAnimating() const { return animating_; }
  void startAnimating() {
    animating_ = true;
    if (hidesWhenStopped_) setHidden(false);
    setNeedsDisplay();
  }
  void stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
    setNeedsDisplay();
  }

 private:
  Style style_ = Style::medium;
  std::optional<Color> color_;
  bool hidesWhenStopped_ = true;
  bool animating_ = false;
};

}  // namespace pelora::platform
