// A tap recogniser attached to a view. The test driver's tap on the view fires it.
#pragma once

#include <functional>
#include <memory>

namespace pelora::platform {

class View;
class TapGestureRecognizer;

class GestureRecognizerDelegate {
 public:
  virtual ~GestureRecognizerDelegate() = default;
  virtual bool shouldBegin(TapGestureRecognizer&) { return true; }
};

class TapGestureRecognizer {
 public:
  using Action = std::function<void(TapGestureRecognizer&)>;
  explicit TapGestureRecognizer(Action action) : action_(std::move(action)) {}

  std::shared_ptr<View> view() const { return view_.lock(); }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool cancelsTouchesInView() const { return cancelsTouches_; }
  void setCancelsTouchesInView(bool cancels) { cancelsTouches_ = cancels; }
  std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<GestureRecognizerDelegate> delegate) { delegate_ = std::move(delegate); }

  // Asks the delegate and runs the action. Returns whether it fired.
  bool fire() {
    if (!enabled_) return false;
    if (auto d = delegate(); d && !d->shouldBegin(*this)) return false;
    if (action_) action_(*this);
    return true;
  }

 private:
  friend class View;
  Action action_;
  std::weak_ptr<View> view_;
  std::weak_ptr<GestureRecognizerDelegate> delegate_;
  bool enabled_ = true;
  bool cancelsTouches_ = true;
};

}  // namespace pelora::platform
