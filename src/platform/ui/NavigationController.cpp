/*
 * Manages a stack of child view controllers in which the last child is the top and only its view
 * is shown. Each change edits the child list first and then calls showTop, which swaps the visible
 * view once the container's own view is loaded. A root given to the constructor waits in
 * pendingRoot_ until adoptPending can make it a child, so the public stack methods call
 * adoptPending before they look at the children.
 */
#include "platform/ui/NavigationController.h"

#include "platform/ui/Screen.h"

namespace pelora::platform {

NavigationController::NavigationController(std::shared_ptr<ViewController> root) : pendingRoot_(std::move(root)) {}

std::shared_ptr<NavigationController> NavigationController::make(std::shared_ptr<ViewController> root) {
  auto nav = std::make_shared<NavigationController>(std::move(root));
  nav->adoptPending();
  return nav;
}

// Does nothing until a shared_ptr owns this object, which is not yet so inside the constructor;
// make() therefore calls it right afterwards. pendingRoot_ is emptied before addChild, so a nested
// call returns at once.
void NavigationController::adoptPending() {
  if (!pendingRoot_ || weak_from_this().expired()) return;
  auto root = std::move(pendingRoot_);
  pendingRoot_.reset();
  addChild(root);
  showTop();
}

std::vector<std::shared_ptr<ViewController>> NavigationController::viewControllers() {
  adoptPending();
  return children();
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool) {
  adoptPending();
  // A copy, because removeFromParent changes the child list while the loop runs.
  auto old = children();
  for (auto& c : old) c->removeFromParent();
  for (auto& c : controllers) addChild(c);
  showTop();
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller, bool) {
  adoptPending();
  addChild(controller);
  showTop();
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool) {
  adoptPending();
  // The root can't be popped: with one controller or none the stack stays as it is and the result
  // is null.
  if (children().size() < 2) return nullptr;
  auto top = children().back();
  top->removeFromParent();
  showTop();
  return top;
}

std::shared_ptr<ViewController> NavigationController::topViewController() {
  adoptPending();
  return children().empty() ? nullptr : children().back();
}

bool NavigationController::performEscape() {
  auto top = topViewController();
  return top && top->performEscape();
}

// Being const, this does not adopt a waiting root, so the list is empty until some other call has
// done so.
std::vector<std::shared_ptr<ViewController>> NavigationController::appearanceChildren() const {
  if (children().empty()) return {};
  return {children().back()};
}

void NavigationController::loadView() {
  auto root = View::make(Screen::main().bounds());
  root->addSubview(bar_);
  // Must come before showTop, which returns early while no view is loaded.
  setView(root);
  adoptPending();
  // adoptPending shows the top only when a root was waiting; this call covers controllers added
  // before the view was loaded.
  showTop();
}

// The top controller's view is the one in the container's tree.
void NavigationController::showTop() {
  View::noteChange(nullptr);
  auto container = viewIfLoaded();
  if (!container) return;
  auto top = children().empty() ? nullptr : children().back();
  auto topView = top ? top->view() : nullptr;
  if (shownView_ == topView) return;
  // The old view is removed only if it is still in this container, as it may have been moved to
  // another parent since.
  if (shownView_ && shownView_->superview() == container) shownView_->removeFromSuperview();
  shownView_ = topView;
  // Index 0 places the content ahead of the bar in the subview list, so the bar is drawn over it.
  if (shownView_) container->insertSubview(shownView_, 0);
}

}  // namespace pelora::platform
