// A view that sends actions for events (touch up inside, editing changed, value changed) to registered handlers.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/ui/View.h"

namespace pelora::platform {

// editingDidEndOnExit: the return key in a text field whose delegate let it return.
enum class ControlEvent { touchUpInside, valueChanged, editingChanged, editingDidBegin, editingDidEnd, editingDidEndOnExit };

// Button and field states; a state's value falls back to normal when none was set for it.
enum class ControlState { normal, highlighted, selected, disabled };

class Control : public View {
 public:
  using Action = std::function<void(Control& sender)>;
  using ActionId = uint64_t;

  using View::View;

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool enabled) {
    enabled_ = enabled;
    setNeedsDisplay();
  }
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected) {
    selected_ = selected;
    setNeedsDisplay();
  }
  // The state used for per-state values: disabled, else selected, else normal.
  ControlState state() const;

  // Handlers run in the order they were added. The handler should capture its owner weakly.
  ActionId addTarget(ControlEvent event, Action action);
  void removeTarget(ActionId id);
  void removeAllTargets();
  size_t targetCount(ControlEvent event) const;

  // Runs the handlers of `event` now.
  void sendActions(ControlEvent event);

  // True when a user could touch it: enabled, interaction on, visible along the whole ancestor chain.
  bool acceptsTouches() const;

 private:
  struct Target {
    ActionId id;
    ControlEvent event;
    std::shared_ptr<Action> action;
  };
  bool enabled_ = true;
  bool selected_ = false;
  std::vector<Target> targets_;
  ActionId nextId_ = 1;
};

}  // namespace pelora::platform
