// Ties a view to its parent view with layout constraints (left and right anchors, which do not flip for
// right-to-left languages). Both do nothing when the view has no parent; otherwise they switch off the view's
// autoresizing-mask translation and add new constraints (calling twice adds a second set). Main thread only.
#pragma once

#include <memory>

#include "platform/ui/View.h"

namespace pelora {

// view.left = parent.left + left; view.right = parent.right + right.
void pinHorizontally(const std::shared_ptr<platform::View>& view, double left, double right);

// view.top = parent.top + top; view.left = parent.left + left; parent.right = view.right + right;
// parent.bottom = view.bottom + bottom. All four are insets measured inwards.
void pinEdges(const std::shared_ptr<platform::View>& view, double top, double left, double bottom, double right);

}  // namespace pelora
