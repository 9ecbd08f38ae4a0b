// A navigation-bar button: a titled item with an action, or a custom view (usually a button with its own target).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "PeloraLinquoSDK/Export.h"
#include "platform/ui/Color.h"
#include "platform/ui/View.h"

namespace pelora::platform {

class PELORA_EXPORT BarButtonItem {
 public:
  enum class Style { plain, done };
  using Action = std::function<void(BarButtonItem&)>;

  BarButtonItem(std::optional<std::string> title, Style style, Action action)
      : title_(std::move(title)), style_(style), action_(std::move(action)) {}
  explicit BarButtonItem(std::shared_ptr<View> customView) : customView_(std::move(customView)) {}

  const std::optional<std::string>& title() const { return title_; }
  void setTitle(std::optional<std::string> title) {
    title_ = std::move(title);
    View::noteChange(nullptr);
  }
  Style style() const { return style_; }
  const std::shared_ptr<View>& customView() const { return customView_; }
  const std::optional<Color>& tintColor() const { return tintColor_; }
  void setTintColor(std::optional<Color> color) {
    tintColor_ = std::move(color);
    View::noteChange(nullptr);
  }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) {
    enabled_ = enabled;
    View::noteChange(nullptr);
  }
  void setAction(Action action) { action_ = std::move(action); }

  // What a tap does: a custom view that is a control gets its touch-up-inside; otherwise the item's action runs.
  // False when the item is disabled or has nothing to run.
  bool tap();

 private:
  std::optional<std::string> title_;
  Style style_ = Style::plain;
  Action action_;
  std::shared_ptr<View> customView_;
  std::optional<Color> tintColor_;
  bool enabled_ = true;
};

// What a view controller shows in a navigation bar.
struct PELORA_EXPORT NavigationItem {
  std::optional<std::string> title;
  std::shared_ptr<BarButtonItem> rightBarButtonItem;
  std::shared_ptr<BarButtonItem> leftBarButtonItem;
  bool hidesBackButton = false;
  std::shared_ptr<View> titleView;
};

}  // namespace pelora::platform
