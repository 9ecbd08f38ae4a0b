/*
 * Routes a tap on a bar item to its custom view when that is a control, otherwise to the item's
 * own action.
 */
#include "platform/ui/BarButtonItem.h"

#include "platform/ui/Control.h"

namespace pelora::platform {

bool BarButtonItem::tap() {
  if (!enabled_) return false;
  if (auto control = std::dynamic_pointer_cast<Control>(customView_)) {
    if (!control->isEnabled()) return false;
    control->sendActions(ControlEvent::touchUpInside);
    return true;
  }
  if (!action_) return false;
  auto action = action_;  // the action may replace itself
  action(*this);
  return true;
}

}  // namespace pelora::platform
