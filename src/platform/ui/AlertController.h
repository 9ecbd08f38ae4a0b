// An alert or action sheet with titled actions. Tapping an action dismisses the alert, then runs the action's handler.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"

namespace pelora::platform {

class AlertAction {
 public:
  enum class Style { defaultStyle, cancel, destructive };
  using Handler = std::function<void(AlertAction&)>;

  AlertAction(std::string title, Style style, Handler handler = nullptr)
      : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}

  const std::string& title() const { return title_; }
  Style style() const { return style_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }

 private:
  friend class AlertController;
  std::string title_;
  Style style_;
  Handler handler_;
  bool enabled_ = true;
};

class AlertController : public ViewController {
 public:
  enum class Style { alert, actionSheet };

  AlertController(std::optional<std::string> title, std::optional<std::string> message, Style style);
  static std::shared_ptr<AlertController> make(std::optional<std::string> title, std::optional<std::string> message,
                                               Style style = Style::alert);

  const std::optional<std::string>& message() const { return message_; }
  Style preferredStyle() const { return style_; }
  void addAction(std::shared_ptr<AlertAction> action);
  const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }
  std::shared_ptr<AlertAction> action(const std::string& title) const;

  // What a user does: the alert is dismissed and, once it is gone, the action's handler runs. Refused (false) when
  // no enabled action has that title, the alert is not presented, or an action was already tapped.
  bool tapAction(const std::string& title);
  // Taps the cancel action, when the alert has an enabled one.
  bool performEscape() override;

 private:
  std::optional<std::string> message_;
  Style style_;
  std::vector<std::shared_ptr<AlertAction>> actions_;
  bool tapped_ = false;
};

}  // namespace pelora::platform
