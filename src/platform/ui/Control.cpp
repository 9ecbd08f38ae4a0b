/*
 * Keeps a control's handlers in a list and runs those registered for an event, in list order,
 * while allowing them to change that list. It also derives the control's state from its flags and
 * decides whether a touch can reach it.
 */
#include "platform/ui/Control.h"

#include <algorithm>

namespace pelora::platform {

ControlState Control::state() const {
  if (!enabled_) return ControlState::disabled;
  if (selected_) return ControlState::selected;
  return ControlState::normal;
}

Control::ActionId Control::addTarget(ControlEvent event, Action action) {
  ActionId id = nextId_++;
  // Shared ownership keeps a handler alive while it runs, even if it removes itself.
  targets_.push_back({id, event, std::make_shared<Action>(std::move(action))});
  return id;
}

void Control::removeTarget(ActionId id) {
  std::erase_if(targets_, [id](const Target& t) { return t.id == id; });
}

void Control::removeAllTargets() { targets_.clear(); }

size_t Control::targetCount(ControlEvent event) const {
  return size_t(std::count_if(targets_.begin(), targets_.end(), [event](const Target& t) { return t.event == event; }));
}

void Control::sendActions(ControlEvent event) {
  // A handler may add or remove targets, or drop the last reference to this control.
  auto self = shared_from_this();
  // Works on a snapshot, so handlers added during this round wait for the next event.
  std::vector<std::pair<ActionId, std::shared_ptr<Action>>> toRun;
  for (auto& t : targets_)
    if (t.event == event) toRun.emplace_back(t.id, t.action);
  for (auto& [id, action] : toRun) {
    // A handler removed earlier in the round is skipped: if 1 removes 2, then 1 and 3 run.
    bool stillThere = std::any_of(targets_.begin(), targets_.end(), [id = id](const Target& t) { return t.id == id; });
    if (stillThere && *action) (*action)(*this);
  }
}

bool Control::acceptsTouches() const {
  if (!enabled_ || !isEffectivelyVisible()) return false;
  for (auto v = shared_from_this(); v; v = v->superview())
    if (!v->isUserInteractionEnabled()) return false;
  return true;
}

}  // namespace pelora::platform
