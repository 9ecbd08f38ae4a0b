/*
 * Keeps the arranged list in step with the subviews: arranging a view adds it as a subview, and a
 * removed subview leaves the list.
 */
#include "platform/ui/StackView.h"

#include <algorithm>

namespace pelora::platform {

void StackView::addArrangedSubview(const std::shared_ptr<View>& view) { insertArrangedSubview(view, arranged_.size()); }

void StackView::insertArrangedSubview(const std::shared_ptr<View>& view, size_t index) {
  if (!view || isDescendant(*view)) return;
  std::erase(arranged_, view);
  if (view->superview().get() != this) addSubview(view);
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  // Clamped after the erase above: in [A, B, C], moving A to 2 gives [B, C, A].
  arranged_.insert(arranged_.begin() + std::min(index, arranged_.size()), view);
  setNeedsDisplay();
}

void StackView::removeArrangedSubview(const std::shared_ptr<View>& view) {
  std::erase(arranged_, view);
  setNeedsDisplay();
}

void StackView::willRemoveSubview(const std::shared_ptr<View>& view) { std::erase(arranged_, view); }

}  // namespace pelora::platform
