/*
 * Keeps the view tree, keyboard focus and the clean-up of constraints when views move. A parent
 * owns its children through shared pointers and a child refers back weakly, so the tree has no
 * ownership cycle. Adding a view that has another parent first runs its full removal, which
 * deactivates constraints crossing the subtree's edge and ends editing inside it. The first
 * responder and the change listener are shared by the whole process.
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <set>

#include "platform/ui/TapGestureRecognizer.h"

namespace pelora::platform {

View::View() = default;
View::View(Rect frame) : frame_(frame) {}

View::~View() {
  // The constraints this view kept alive may outlive it in a caller's hands; they are no longer in force.
  for (auto& c : owned_) c->active_ = false;
}

namespace {
View::ChangeListener& changeListener() {
  static View::ChangeListener listener;
  return listener;
}

// Held weakly, so focus doesn't keep a view alive; once the view is destroyed there is simply no
// first responder.
std::weak_ptr<View>& firstResponderSlot() {
  static std::weak_ptr<View> slot;
  return slot;
}
}  // namespace

void View::setChangeListener(ChangeListener listener) { changeListener() = std::move(listener); }

void View::noteChange(View* changed) {
  if (auto& listener = changeListener()) listener(changed);
}

std::shared_ptr<View> View::currentFirstResponder() { return firstResponderSlot().lock(); }

bool View::isFirstResponder() const { return currentFirstResponder().get() == this; }

bool View::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder() || weak_from_this().expired()) return false;
  // The old responder gives up focus before this view is asked, so a refusal on the next line
  // leaves no first responder.
  if (auto old = currentFirstResponder(); old && !old->resignFirstResponder()) return false;
  if (!shouldBecomeFirstResponder()) return false;
  // Stored before the hook runs, so isFirstResponder() is true inside didBecomeFirstResponder.
  firstResponderSlot() = weak_from_this();
  setNeedsDisplay();
  didBecomeFirstResponder();
  return true;
}

bool View::resignFirstResponder() {
  if (!isFirstResponder()) return true;
  // The hook may drop the last outside reference to this view. The slot is cleared before it, so a
  // nested resign returns at once.
  auto self = shared_from_this();
  firstResponderSlot().reset();
  setNeedsDisplay();
  didResignFirstResponder();
  return true;
}

bool View::endEditing(bool force) {
  auto current = currentFirstResponder();
  // Counts as success when focus is elsewhere or absent, since nothing here is being edited.
  if (!current || !current->isDescendant(*this)) return true;
  return current->resignFirstResponder();
}

void View::addGestureRecognizer(std::shared_ptr<TapGestureRecognizer> recognizer) {
  if (!recognizer) return;
  // A recogniser belongs to one view at a time. Adding it again to the same view moves it to the
  // end of the list.
  if (auto old = recognizer->view()) old->removeGestureRecognizer(recognizer);
  recognizer->view_ = weak_from_this();
  recognizers_.push_back(std::move(recognizer));
}

void View::removeGestureRecognizer(const std::shared_ptr<TapGestureRecognizer>& recognizer) {
  auto it = std::find(recognizers_.begin(), recognizers_.end(), recognizer);
  if (it == recognizers_.end()) return;
  (*it)->view_.reset();
  recognizers_.erase(it);
}

void View::addSubview(const std::shared_ptr<View>& view) { insertSubview(view, subviews_.size()); }

void View::insertSubview(const std::shared_ptr<View>& view, size_t index) {
  // isDescendant counts a view as its own descendant, so this also refuses adding a view to
  // itself.
  if (!view || isDescendant(*view)) return;  // would make a cycle
  auto self = shared_from_this();
  if (view->superview() == self) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    size_t old = size_t(it - subviews_.begin());
    subviews_.erase(it);
    // Erasing shifts later siblings down by one. In [a, b, c], moving a to index 2 erases position
    // 0 and inserts at 1, giving [b, a, c]. A plain reorder doesn't call the move hooks.
    if (index > old) --index;
    subviews_.insert(subviews_.begin() + std::min(index, subviews_.size()), view);
    setNeedsDisplay();
    return;
  }
  if (view->superview()) view->removeFromSuperview();
  subviews_.insert(subviews_.begin() + std::min(index, subviews_.size()), view);
  // Set before the hooks, so they already see the new parent.
  view->superview_ = self;
  setNeedsDisplay();
  view->didMoveToSuperview();
  didAddSubview(view);
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
  if (view && view->superview().get() == this) insertSubview(view, subviews_.size());
}

void View::detachFromParent() {
  auto parent = superview();
  if (!parent) return;
  auto self = shared_from_this();
  // The parent is told while the child is still in its list and still points back to it.
  parent->willRemoveSubview(self);
  std::erase(parent->subviews_, self);
  superview_.reset();
  parent->setNeedsDisplay();
}

void View::removeFromSuperview() {
  auto parent = superview();
  if (!parent) return;
  auto self = shared_from_this();  // keep alive while we work

  // Constraints between the subtree and the rest of the tree lose their meaning once it leaves.
  std::set<const View*> subtree;
  std::vector<View*> stack{this};
  while (!stack.empty()) {
    View* v = stack.back();
    stack.pop_back();
    subtree.insert(v);
    for (auto& s : v->subviews_) stack.push_back(s.get());
  }
  // Crossing constraints are found from both sides: those owned in the subtree whose second item
  // is outside, and active ones that refer into it from a first item outside. They are gathered
  // first, so no list changes while it is being walked.
  std::vector<std::shared_ptr<LayoutConstraint>> crossing;
  auto inside = [&](const LayoutItem& item) {
    auto v = item.lockView();
    return v && subtree.count(v.get()) > 0;
  };
  for (const View* v : subtree) {
    for (auto& c : v->owned_)
      if (c->secondItem() && !inside(*c->secondItem())) crossing.push_back(c);
    for (auto& w : v->referencing_)
      if (auto c = w.lock(); c && c->isActive() && !inside(c->firstItem())) crossing.push_back(c);
  }
  LayoutConstraint::deactivate(crossing);
  // Runs before the detach, so a field in the subtree ends editing while it is still in the tree.
  endEditing(true);

  detachFromParent();
  // The hook runs for removal too, with superview() now null, so overrides must cope with both
  // cases.
  didMoveToSuperview();
}

bool View::isDescendant(const View& ancestor) const {
  for (const View* v = this; v; v = v->superview_.lock().get()) {
    if (v == &ancestor) return true;
  }
  return false;
}

void View::setAlpha(double alpha) {
  alpha_ = std::clamp(alpha, 0.0, 1.0);
  setNeedsDisplay();
}

bool View::isEffectivelyVisible() const {
  for (const View* v = this; v; v = v->superview_.lock().get()) {
    // One ancestor that is hidden or has alpha 0 is enough; partial alphas aren't multiplied
    // together.
    if (v->hidden_ || v->alpha_ <= 0) return false;
  }
  return true;
}

void View::layoutIfNeeded() {
  // The parent goes first, so children are laid out after whatever it changes on them.
  layoutSubviews();
  auto children = subviews_;  // a subclass may change its subviews while laying out
  for (auto& s : children) s->layoutIfNeeded();
}

std::shared_ptr<View> View::viewWithTag(int tag) {
  // Searches depth first starting with this view, so the earliest match wins when tags repeat.
  if (tag_ == tag) return shared_from_this();
  for (auto& s : subviews_)
    if (auto found = s->viewWithTag(tag)) return found;
  return nullptr;
}

std::vector<std::shared_ptr<LayoutConstraint>> View::ownedConstraints() const { return owned_; }

std::vector<std::shared_ptr<LayoutConstraint>> View::constraints() const {
  std::vector<std::shared_ptr<LayoutConstraint>> all = owned_;
  for (auto& w : referencing_) {
    auto c = w.lock();
    // A constraint may be in both lists, so those already collected are skipped.
    if (c && c->isActive() && std::find(all.begin(), all.end(), c) == all.end()) all.push_back(c);
  }
  // Sorting by sequence makes the order independent of which list a constraint came from.
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a->sequence() < b->sequence(); });
  return all;
}

}  // namespace pelora::platform
