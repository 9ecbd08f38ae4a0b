// A stack of view controllers under a navigation bar.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "PeloraLinquoSDK/Export.h"
#include "platform/ui/Font.h"
#include "platform/ui/ViewController.h"

namespace pelora::platform {

// The bar's look. The title shown is the top controller's navigation item title.
class PELORA_EXPORT NavigationBar : public View {
 public:
  ViewKind kind() const override { return ViewKind::navigationBar; }
  struct TitleTextAttributes {
    std::optional<Font> font;
    std::optional<Color> foregroundColor;
    friend bool operator==(const TitleTextAttributes&, const TitleTextAttributes&) = default;
  };

  const std::optional<Color>& barTintColor() const { return barTintColor_; }
  void setBarTintColor(std::optional<Color> color) {
    barTintColor_ = std::move(color);
    setNeedsDisplay();
  }
  const TitleTextAttributes& titleTextAttributes() const { return titleAttributes_; }
  void setTitleTextAttributes(TitleTextAttributes attributes) {
    titleAttributes_ = std::move(attributes);
    setNeedsDisplay();
  }
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool translucent) { translucent_ = translucent; }

 private:
  std::optional<Color> barTintColor_;
  TitleTextAttributes titleAttributes_;
  bool translucent_ = true;
};

class PELORA_EXPORT NavigationController : public ViewController {
 public:
  // Prefer make(root): the controller adopts its root once it is shared-managed.
  explicit NavigationController(std::shared_ptr<ViewController> root = nullptr);
  static std::shared_ptr<NavigationController> make(std::shared_ptr<ViewController> root);

  std::vector<std::shared_ptr<ViewController>> viewControllers();
  void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);
  void pushViewController(const std::shared_ptr<ViewController>& controller, bool animated = false);
  // The controller taken off the stack; none when only the root is left.
  std::shared_ptr<ViewController> popViewController(bool animated = false);
  std::shared_ptr<ViewController> topViewController();

  std::shared_ptr<NavigationBar> navigationBar() { return bar_; }
  bool isNavigationBarHidden() const { return bar_->isHidden(); }
  void setNavigationBarHidden(bool hidden, bool animated = false) { bar_->setHidden(hidden); }

  void loadView() override;
  // The top screen's way out.
  bool performEscape() override;

 protected:
  std::vector<std::shared_ptr<ViewController>> appearanceChildren() const override;

 private:
  void adoptPending();
  void showTop();
  std::shared_ptr<NavigationBar> bar_ = std::make_shared<NavigationBar>();
  std::shared_ptr<ViewController> pendingRoot_;
  std::shared_ptr<View> shownView_;
};

}  // namespace pelora::platform
