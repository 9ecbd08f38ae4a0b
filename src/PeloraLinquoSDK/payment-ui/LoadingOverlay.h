// The dimming cover with a white spinner that the card field and the checkout screen lay over themselves while a
// request runs. Main thread only.
#pragma once

#include <memory>
#include <string>

namespace pelora {

namespace platform {
class View;
}

class LoadingOverlay {
 public:
  // `accessibilityIdentifier` names the cover for tests and assistive tools ("" for none).
  explicit LoadingOverlay(std::string accessibilityIdentifier = std::string());

  // The cover (made on first use).
  const std::shared_ptr<platform::View>& view();
  // Covers `host` edge to edge, on top of its other subviews (brought to the front when it covers it already).
  void show(const std::shared_ptr<platform::View>& host);
  // Takes the cover away; nothing when it is not shown.
  void hide();

 private:
  std::string accessibilityIdentifier_;
  std::shared_ptr<platform::View> view_;
};

}  // namespace pelora
