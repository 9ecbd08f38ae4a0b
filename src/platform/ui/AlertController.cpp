/*
 * Keeps an alert's actions in the order they were added and lets one tap through per alert. An
 * escape picks the first enabled cancel action and passes its title to the tap path, which looks
 * the action up by title, starts the dismissal and leaves the handler to the dismissal's
 * completion.
 */
#include "platform/ui/AlertController.h"

namespace pelora::platform {

AlertController::AlertController(std::optional<std::string> title, std::optional<std::string> message, Style style)
    : message_(std::move(message)), style_(style) {
  setTitle(std::move(title));
}

std::shared_ptr<AlertController> AlertController::make(std::optional<std::string> title,
                                                       std::optional<std::string> message, Style style) {
  return std::make_shared<AlertController>(std::move(title), std::move(message), style);
}

void AlertController::addAction(std::shared_ptr<AlertAction> action) {
  if (action) actions_.push_back(std::move(action));
}

std::shared_ptr<AlertAction> AlertController::action(const std::string& title) const {
  for (auto& a : actions_)
    if (a->title() == title) return a;
  return nullptr;
}

bool AlertController::performEscape() {
  for (const auto& a : actions_)
    if (a->style() == AlertAction::Style::cancel && a->isEnabled()) return tapAction(a->title());
  return false;
}

bool AlertController::tapAction(const std::string& title) {
  auto a = action(title);
  if (!a || !a->isEnabled() || tapped_ || !presentingViewController() || isBeingDismissed()) return false;
  // Set before the dismissal starts and not cleared afterwards, so a second tap during the
  // animation is refused.
  tapped_ = true;
  // The completion owns the alert and the action, so both outlive the caller's references until
  // the handler has run.
  auto self = std::static_pointer_cast<AlertController>(shared_from_this());
  dismiss(true, [self, a] {
    if (a->handler_) a->handler_(*a);
  });
  return true;
}

}  // namespace pelora::platform
