/*
 * Looks up a view's parent and activates constraints between their edges; the view must already
 * have been added to its parent, or nothing happens.
 */
#include "PeloraLinquoSDK/records/ViewPinning.h"

namespace pelora {

// The right value is added to the parent's edge, so an inset is negative: in a parent 320 wide,
// left 16 and right -16 place the view from 16 to 304.
void pinHorizontally(const std::shared_ptr<platform::View>& view, double left, double right) {
  if (!view) return;
  auto parent = view->superview();
  if (!parent) return;
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  platform::LayoutConstraint::activate({
      view->leftAnchor().constraintEqualTo(parent->leftAnchor(), left),
      view->rightAnchor().constraintEqualTo(parent->rightAnchor(), right),
  });
}

// Right and bottom start from the parent's edge instead, so insets are positive: right 16 in the
// same parent also ends the view at 304.
void pinEdges(const std::shared_ptr<platform::View>& view, double top, double left, double bottom, double right) {
  if (!view) return;
  auto parent = view->superview();
  if (!parent) return;
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  platform::LayoutConstraint::activate({
      view->topAnchor().constraintEqualTo(parent->topAnchor(), top),
      view->leftAnchor().constraintEqualTo(parent->leftAnchor(), left),
      parent->rightAnchor().constraintEqualTo(view->rightAnchor(), right),
      parent->bottomAnchor().constraintEqualTo(view->bottomAnchor(), bottom),
  });
}

}  // namespace pelora
