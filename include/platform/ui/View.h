// The retained view tree: a view with subviews, a weak parent, appearance values and recorded layout constraints.
//
// Views are shared_ptr-managed (make them with std::make_shared or View::make()); a view owns its subviews, and the
// parent link is weak, so dropping the root releases the tree. Nothing is drawn and no layout is solved: frames change
// only when code sets them. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PeloraLinquoSDK/Export.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/LayoutConstraint.h"

namespace pelora::platform {

class TapGestureRecognizer;

enum class LayoutAxis { horizontal, vertical };

// What a view is, for a display that draws each kind with its own widget.
enum class ViewKind {
  view,
  window,
  navigationBar,
  label,
  button,
  textField,
  imageView,
  activityIndicator,
  stackView,
  scrollView,
  tableView,
  pickerView,
  webView,
  paymentButton,
};

// Where a view goes in its superview when a display lays views out in rows and layers rather than solving their
// constraints: in order (flow), first or last whatever order it was added in, centred on both axes, filling it, or
// over the superview's other subviews, edge to edge (a cover that dims them while they wait).
enum class LayoutHint { flow, top, bottom, centered, fill, cover };

// Border and corner values of a view's backing layer.
struct PELORA_EXPORT Layer {
  double cornerRadius = 0;
  double borderWidth = 0;
  std::optional<Color> borderColor;
  bool masksToBounds = false;
  std::optional<Color> shadowColor;
  double shadowOpacity = 0;
};

// What assistive tools (a screen reader) are told of a view beyond what it draws.
struct PELORA_EXPORT AccessibilityInfo {
  // A name of its own, for a view whose content does not name it (a button showing only a picture, a brand mark).
  std::optional<std::string> label;
  // The label whose text names the view (a field's caption beside it).
  std::weak_ptr<View> caption;
  // Why the view's value is refused, as shown beside it: the view counts as invalid while it is set.
  std::optional<std::string> error;
  // A section that opens and closes: whether it is open. Such a view is a control of its own: a display lets the
  // keyboard reach it and press it (a press is its tap).
  std::optional<bool> expanded;
};

// A layout guide of a view (safe area or margins), giving anchors that refer to it.
class PELORA_EXPORT LayoutGuide {
 public:
  LayoutGuide(std::weak_ptr<View> owner, LayoutGuideKind kind) : item_{std::move(owner), kind} {}
  std::shared_ptr<View> owningView() const { return item_.view.lock(); }
  LayoutGuideKind kind() const { return item_.guide; }

  LayoutAnchor topAnchor() const { return {item_, LayoutAttribute::top}; }
  LayoutAnchor bottomAnchor() const { return {item_, LayoutAttribute::bottom}; }
  LayoutAnchor leadingAnchor() const { return {item_, LayoutAttribute::leading}; }
  LayoutAnchor trailingAnchor() const { return {item_, LayoutAttribute::trailing}; }
  LayoutAnchor leftAnchor() const { return {item_, LayoutAttribute::left}; }
  LayoutAnchor rightAnchor() const { return {item_, LayoutAttribute::right}; }
  LayoutAnchor widthAnchor() const { return {item_, LayoutAttribute::width}; }
  LayoutAnchor heightAnchor() const { return {item_, LayoutAttribute::height}; }
  LayoutAnchor centerXAnchor() const { return {item_, LayoutAttribute::centerX}; }
  LayoutAnchor centerYAnchor() const { return {item_, LayoutAttribute::centerY}; }

 private:
  LayoutItem item_;
};

class PELORA_EXPORT View : public std::enable_shared_from_this<View> {
 public:
  View();
  explicit View(Rect frame);
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  static std::shared_ptr<View> make(Rect frame = {}) { return std::make_shared<View>(frame); }

  // --- Tree ---
  std::shared_ptr<View> superview() const { return superview_.lock(); }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  // Moves `view` from its old parent. Adding the view itself or one of its ancestors is refused (no cycles).
  void addSubview(const std::shared_ptr<View>& view);
  void insertSubview(const std::shared_ptr<View>& view, size_t index);
  void bringSubviewToFront(const std::shared_ptr<View>& view);
  // Also deactivates the constraints that tie this view's subtree to views outside it.
  void removeFromSuperview();
  bool isDescendant(const View& ancestor) const;  // true for the view itself

  // --- Appearance ---
  bool isHidden() const { return hidden_; }
  virtual void setHidden(bool hidden) {
    hidden_ = hidden;
    setNeedsDisplay();
  }
  double alpha() const { return alpha_; }
  void setAlpha(double alpha);
  const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
  virtual void setBackgroundColor(std::optional<Color> color) {
    backgroundColor_ = std::move(color);
    setNeedsDisplay();
  }
  const std::optional<Color>& tintColor() const { return tintColor_; }
  void setTintColor(std::optional<Color> color) {
    tintColor_ = std::move(color);
    setNeedsDisplay();
  }
  // A turn about the view's centre, in radians, clockwise (the rotation of its transform).
  double rotation() const { return rotation_; }
  void setRotation(double radians) {
    rotation_ = radians;
    setNeedsDisplay();
  }
  // Writable: counts as a change (read through a const view to leave it alone).
  Layer& layer() {
    setNeedsDisplay();
    return layer_;
  }
  const Layer& layer() const { return layer_; }
  bool clipsToBounds() const { return layer_.masksToBounds; }
  void setClipsToBounds(bool clips) { layer_.masksToBounds = clips; }
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
  // Not hidden, alpha above zero, and the same for every ancestor.
  bool isEffectivelyVisible() const;

  // --- Geometry ---
  const Rect& frame() const { return frame_; }
  void setFrame(const Rect& frame) { frame_ = frame; }
  Rect bounds() const { return Rect(0, 0, frame_.size.width, frame_.size.height); }
  void setBounds(const Rect& bounds) { frame_.size = bounds.size; }
  const EdgeInsets& layoutMargins() const { return layoutMargins_; }
  void setLayoutMargins(const EdgeInsets& margins) { layoutMargins_ = margins; }
  const EdgeInsets& safeAreaInsets() const { return safeAreaInsets_; }
  void setSafeAreaInsets(const EdgeInsets& insets) { safeAreaInsets_ = insets; }  // tests set it

  // Recorded only: nothing is laid out. layoutIfNeeded() calls layoutSubviews() down the tree so subclasses that
  // adjust themselves there still run.
  void setNeedsLayout() {}
  void layoutIfNeeded();
  virtual void layoutSubviews() {}

  // --- Identity ---
  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
  void setAccessibilityIdentifier(std::string id) {
    accessibilityIdentifier_ = std::move(id);
    setNeedsDisplay();
  }
  const AccessibilityInfo& accessibility() const { return accessibility_; }
  void setAccessibilityLabel(std::optional<std::string> label) {
    accessibility_.label = std::move(label);
    setNeedsDisplay();
  }
  void setAccessibilityCaption(const std::shared_ptr<View>& caption) {
    accessibility_.caption = caption;
    setNeedsDisplay();
  }
  void setAccessibilityError(std::optional<std::string> error) {
    accessibility_.error = std::move(error);
    setNeedsDisplay();
  }
  void setAccessibilityExpanded(std::optional<bool> expanded) {
    accessibility_.expanded = expanded;
    setNeedsDisplay();
  }
  virtual ViewKind kind() const { return ViewKind::view; }
  LayoutHint layoutHint() const { return layoutHint_; }
  void setLayoutHint(LayoutHint hint) {
    layoutHint_ = hint;
    setNeedsDisplay();
    if (auto parent = superview()) parent->setNeedsDisplay();  // it places the view
  }

  // --- Change notification ---
  // Every setter of what a display draws calls it (adding or removing a subview counts for the superview), so a
  // display redraws what changed rather than the whole tree.
  void setNeedsDisplay() { noteChange(this); }
  // The one listener (a display), told of each changed view, or of none when controllers changed (presented,
  // dismissed, pushed, popped, retitled). None by default: headless, changes cost a test of an empty function.
  using ChangeListener = std::function<void(View* changed)>;
  static void setChangeListener(ChangeListener listener);
  static void noteChange(View* changed);
  // First view in this subtree (this view included, depth first) with the tag.
  std::shared_ptr<View> viewWithTag(int tag);

  // --- Constraints ---
  bool translatesAutoresizingMaskIntoConstraints() const { return translatesAutoresizing_; }
  void setTranslatesAutoresizingMaskIntoConstraints(bool on) { translatesAutoresizing_ = on; }

  LayoutAnchor topAnchor() { return anchor(LayoutAttribute::top); }
  LayoutAnchor bottomAnchor() { return anchor(LayoutAttribute::bottom); }
  LayoutAnchor leadingAnchor() { return anchor(LayoutAttribute::leading); }
  LayoutAnchor trailingAnchor() { return anchor(LayoutAttribute::trailing); }
  LayoutAnchor leftAnchor() { return anchor(LayoutAttribute::left); }
  LayoutAnchor rightAnchor() { return anchor(LayoutAttribute::right); }
  LayoutAnchor widthAnchor() { return anchor(LayoutAttribute::width); }
  LayoutAnchor heightAnchor() { return anchor(LayoutAttribute::height); }
  LayoutAnchor centerXAnchor() { return anchor(LayoutAttribute::centerX); }
  LayoutAnchor centerYAnchor() { return anchor(LayoutAttribute::centerY); }
  LayoutGuide safeAreaLayoutGuide() { return LayoutGuide(weak_from_this(), LayoutGuideKind::safeArea); }
  LayoutGuide layoutMarginsGuide() { return LayoutGuide(weak_from_this(), LayoutGuideKind::margins); }

  // Active constraints that name this view (or one of its guides) as either item, in creation order.
  std::vector<std::shared_ptr<LayoutConstraint>> constraints() const;
  // Active constraints whose first item is this view (or one of its guides), in creation order.
  std::vector<std::shared_ptr<LayoutConstraint>> ownedConstraints() const;

  // --- First responder (one at a time, process-wide) ---
  virtual bool canBecomeFirstResponder() const { return false; }
  // Resigns the current first responder first. False when this view can't become it (or the old one refused).
  bool becomeFirstResponder();
  bool resignFirstResponder();
  bool isFirstResponder() const;
  static std::shared_ptr<View> currentFirstResponder();
  // Resigns the first responder when it is this view or one of its descendants. True when none is left inside.
  bool endEditing(bool force);

  // --- Gestures ---
  void addGestureRecognizer(std::shared_ptr<TapGestureRecognizer> recognizer);
  void removeGestureRecognizer(const std::shared_ptr<TapGestureRecognizer>& recognizer);
  const std::vector<std::shared_ptr<TapGestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

  float contentHuggingPriority(LayoutAxis axis) const { return hugging_[index(axis)]; }
  void setContentHuggingPriority(float priority, LayoutAxis axis) { hugging_[index(axis)] = priority; }
  float contentCompressionResistancePriority(LayoutAxis axis) const { return compression_[index(axis)]; }
  void setContentCompressionResistancePriority(float priority, LayoutAxis axis) { compression_[index(axis)] = priority; }

 protected:
  // Hooks for subclasses, called after the change.
  virtual void didMoveToSuperview() {}
  virtual void didAddSubview(const std::shared_ptr<View>&) {}
  virtual void willRemoveSubview(const std::shared_ptr<View>&) {}
  virtual bool shouldBecomeFirstResponder() { return true; }
  virtual void didBecomeFirstResponder() {}
  virtual void didResignFirstResponder() {}

 private:
  friend class LayoutConstraint;
  LayoutAnchor anchor(LayoutAttribute attribute) { return {LayoutItem{weak_from_this()}, attribute}; }
  static size_t index(LayoutAxis axis) { return axis == LayoutAxis::horizontal ? 0 : 1; }
  void detachFromParent();

  std::weak_ptr<View> superview_;
  std::vector<std::shared_ptr<View>> subviews_;
  bool hidden_ = false;
  double alpha_ = 1;
  std::optional<Color> backgroundColor_;
  std::optional<Color> tintColor_;
  double rotation_ = 0;
  Layer layer_;
  bool userInteractionEnabled_ = true;
  Rect frame_;
  EdgeInsets layoutMargins_{8, 8, 8, 8};
  EdgeInsets safeAreaInsets_;
  int tag_ = 0;
  std::string accessibilityIdentifier_;
  AccessibilityInfo accessibility_;
  LayoutHint layoutHint_ = LayoutHint::flow;
  bool translatesAutoresizing_ = true;
  float hugging_[2] = {LayoutPriority::defaultLow, LayoutPriority::defaultLow};
  float compression_[2] = {LayoutPriority::defaultHigh, LayoutPriority::defaultHigh};
  // Active constraints with this view as first item (kept alive here), and those naming it second.
  std::vector<std::shared_ptr<LayoutConstraint>> owned_;
  std::vector<std::weak_ptr<LayoutConstraint>> referencing_;
  std::vector<std::shared_ptr<TapGestureRecognizer>> recognizers_;
};

}  // namespace pelora::platform
