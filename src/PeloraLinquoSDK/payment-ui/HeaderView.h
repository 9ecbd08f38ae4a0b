// The bar at the top of the checkout screen: a clear strip for the status-bar area, then a row with the merchant's
// logo, a title and a close button, styled from the kit-wide UI customization. Without a customization it shows only
// the kit's header colour (no close button). Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/View.h"

namespace pelora {

namespace platform {
class Button;
class ImageView;
class Label;
class StackView;
}  // namespace platform

class HeaderView : public platform::View {
 public:
  // Builds the bar; call once the view is shared-managed (make()).
  static std::shared_ptr<HeaderView> make();
  HeaderView() = default;

  std::function<void()> onClose;

  std::shared_ptr<platform::View> safeAreaView();
  std::shared_ptr<platform::StackView> horizontalStackView();
  std::shared_ptr<platform::ImageView> logoImageView();
  std::shared_ptr<platform::Label> titleLabel();
  std::shared_ptr<platform::Button> closeButton();

  void setup();
  void closeButtonDidTap();

 private:
  std::shared_ptr<platform::View> safeAreaView_;
  std::shared_ptr<platform::StackView> horizontalStackView_;
  std::shared_ptr<platform::ImageView> logoImageView_;
  std::shared_ptr<platform::Label> titleLabel_;
  std::shared_ptr<platform::Button> closeButton_;
};

}  // namespace pelora
