// A view that arranges subviews in a row or column. Arrangement is recorded, not laid out.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace pelora::platform {

class StackView : public View {
 public:
  ViewKind kind() const override { return ViewKind::stackView; }
  enum class Distribution { fill, fillEqually, fillProportionally, equalSpacing, equalCentering };
  enum class Alignment { fill, leading, top = leading, firstBaseline, center, trailing, bottom = trailing };

  StackView() = default;

  LayoutAxis axis() const { return axis_; }
  void setAxis(LayoutAxis axis) {
    axis_ = axis;
    setNeedsDisplay();
  }
  Distribution distribution() const { return distribution_; }
  void setDistribution(Distribution d) {
    distribution_ = d;
    setNeedsDisplay();
  }
  Alignment alignment() const { return alignment_; }
  void setAlignment(Alignment a) {
    alignment_ = a;
    setNeedsDisplay();
  }
  double spacing() const { return spacing_; }
  void setSpacing(double spacing) {
    spacing_ = spacing;
    setNeedsDisplay();
  }
  bool isLayoutMarginsRelativeArrangement() const { return marginsRelative_; }
  void setLayoutMarginsRelativeArrangement(bool on) { marginsRelative_ = on; }

  // Arranged views are also subviews; adding one makes it a subview.
  const std::vector<std::shared_ptr<View>>& arrangedSubviews() const { return arranged_; }
  void addArrangedSubview(const std::shared_ptr<View>& view);
  void insertArrangedSubview(const std::shared_ptr<View>& view, size_t index);
  // Stops arranging the view; it stays a subview, as on the platform.
  void removeArrangedSubview(const std::shared_ptr<View>& view);

 protected:
  void willRemoveSubview(const std::shared_ptr<View>& view) override;

 private:
  LayoutAxis axis_ = LayoutAxis::horizontal;
  Distribution distribution_ = Distribution::fill;
  Alignment alignment_ = Alignment::fill;
  double spacing_ = 0;
  bool marginsRelative_ = false;
  std::vector<std::shared_ptr<View>> arranged_;
};

}  // namespace pelora::platform
