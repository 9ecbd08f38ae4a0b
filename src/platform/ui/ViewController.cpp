/*
 * Loads a controller's view on first use, keeps parent and child links, and runs modal
 * presentation and dismissal in two halves. The first half runs inside present() or dismiss(): it
 * sets links and flags and sends the "will" calls. The second is a step handed to
 * scheduleTransition(), which sends the "did" calls and runs completions. Steps go to the main
 * queue or, in manual mode, to a process-wide queue that completePendingTransitions() drains.
 * present() records the modal link on the topmost parent, so children find it by asking upwards.
 */
#include "platform/ui/ViewController.h"

#include "platform/testing/PlatformTesting.h"

#include <algorithm>
#include <deque>

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace pelora::platform {
namespace {

// Turning `manual` off does not flush `pending`: steps already there wait for
// completePendingTransitions().
struct Transitions {
  bool manual = false;
  std::deque<std::function<void()>> pending;
};

Transitions& transitions() {
  static Transitions t;
  return t;
}

}  // namespace

ViewController::ViewController() = default;
ViewController::~ViewController() = default;

// While loadView() runs, `loadingView_` stops a nested view() call from loading again; such a call
// returns whatever is set so far, perhaps null. A view set beforehand skips both loadView() and
// viewDidLoad().
std::shared_ptr<View> ViewController::view() {
  if (!view_ && !loadingView_) {
    loadingView_ = true;
    loadView();
    if (!view_) view_ = View::make(Screen::main().bounds());
    // Cleared before viewDidLoad(), which can then call view() and get the finished view.
    loadingView_ = false;
    viewDidLoad();
  }
  return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
  view_ = std::move(view);
  View::noteChange(nullptr);
}

void ViewController::loadView() { view_ = View::make(Screen::main().bounds()); }

void ViewController::setTitle(std::optional<std::string> title) {
  title_ = title;
  navigationItem_.title = std::move(title);
  View::noteChange(nullptr);
}

// A child sits in one parent's list at a time, so it leaves its old parent first. No views are
// moved and no appearance calls are sent here.
void ViewController::addChild(const std::shared_ptr<ViewController>& child) {
  if (!child || child.get() == this) return;
  if (auto old = child->parent(); old.get() == this) return;
  child->removeFromParent();
  children_.push_back(child);
  child->parent_ = weak_from_this();
}

void ViewController::removeFromParent() {
  auto p = parent();
  if (!p) return;
  // The parent's list may hold the last reference; this one keeps the object alive until `parent_`
  // is reset.
  auto self = shared_from_this();
  std::erase(p->children_, self);
  parent_.reset();
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
  for (auto vc = std::const_pointer_cast<ViewController>(shared_from_this()); vc; vc = vc->parent()) {
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(vc)) return nav;
  }
  return nullptr;
}

// For a screen inside a navigation controller inside a tab controller, this is the tab controller.
std::shared_ptr<ViewController> ViewController::presentationHost() {
  auto vc = shared_from_this();
  while (auto p = vc->parent()) vc = p;
  return vc;
}

bool ViewController::isFullScreenStyle() const {
  return modalStyle_ == ModalPresentationStyle::fullScreen;
}

std::shared_ptr<ViewController> ViewController::presentedViewController() const {
  if (presented_) return presented_;
  auto p = parent();
  return p ? p->presentedViewController() : nullptr;
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const {
  if (auto p = presenting_.lock()) return p;
  auto p = parent();
  return p ? p->presentingViewController() : nullptr;
}

void ViewController::notifyWillAppear(bool animated) {
  // Loads the view first, so that viewWillAppear() finds it in place.
  view();
  viewWillAppear(animated);
  for (auto& c : appearanceChildren()) c->notifyWillAppear(animated);
}

void ViewController::notifyDidAppear(bool animated) {
  visible_ = true;
  viewDidAppear(animated);
  for (auto& c : appearanceChildren()) c->notifyDidAppear(animated);
}

void ViewController::notifyWillDisappear(bool animated) {
  // Falls at "will disappear" but rises only at "did appear", so a controller in transition does
  // not count as visible.
  visible_ = false;
  viewWillDisappear(animated);
  for (auto& c : appearanceChildren()) c->notifyWillDisappear(animated);
}

void ViewController::notifyDidDisappear(bool animated) {
  viewDidDisappear(animated);
  for (auto& c : appearanceChildren()) c->notifyDidDisappear(animated);
}

// On false nothing has changed and the completion is dropped. A host presents one controller at a
// time; to stack another, call this on the presented one.
bool ViewController::present(const std::shared_ptr<ViewController>& controller, bool animated, Completion completion) {
  auto host = presentationHost();
  if (!controller || controller == host || host->presented_ || host->beingDismissed_ || controller->presenting_.lock() ||
      controller->parent()) {
    return false;
  }
  host->presented_ = controller;
  controller->presenting_ = host;
  controller->beingPresented_ = true;
  View::noteChange(nullptr);
  // A presenter whose view never loaded was never on screen: it gets no appearance calls.
  bool full = controller->isFullScreenStyle() && host->isViewLoaded();
  if (full) host->notifyWillDisappear(animated);
  controller->notifyWillAppear(animated);
  // The step owns both controllers, so neither can go away before it runs.
  scheduleTransition([host, controller, animated, full, completion = std::move(completion)] {
    controller->beingPresented_ = false;
    // A dismissal that began before the presentation ended wins: the controller never appears.
    if (host->presented_ == controller && !controller->beingDismissed_) {
      controller->notifyDidAppear(animated);
      if (full) host->notifyDidDisappear(animated);
    }
    // Runs even when a dismissal got in first and the "did" calls were skipped.
    if (completion) completion();
  });
  return true;
}

// Closes what the host presents, or else the host itself if it is presented. If A presents B and B
// presents C, calling this on A closes B and C, while calling it on B or C closes only C.
void ViewController::dismiss(bool animated, Completion completion) {
  auto host = presentationHost();
  std::shared_ptr<ViewController> target;
  if (host->presented_) {
    target = host->presented_;
  } else if (host->presenting_.lock()) {
    target = host;
  }
  if (!target) {
    // Posted to the main queue even in manual mode, so it is not counted among the pending
    // transitions.
    if (completion) MainQueue::shared().post(std::move(completion));
    return;
  }
  if (completion) target->dismissCompletions_.push_back(std::move(completion));
  if (target->beingDismissed_) return;  // the completion joins the dismissal under way

  std::vector<std::shared_ptr<ViewController>> chain;
  for (auto vc = target; vc; vc = vc->presented_) chain.push_back(vc);
  // The whole chain is marked before any callback runs, so a present() made from
  // viewWillDisappear() on one of these is refused.
  for (auto& vc : chain) vc->beingDismissed_ = true;
  auto presenter = target->presenting_.lock();
  bool full = target->isFullScreenStyle() && presenter && presenter->isViewLoaded();
  // Topmost first: with B presenting C, C hears before B.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->notifyWillDisappear(animated);
  if (full) presenter->notifyWillAppear(animated);
  scheduleTransition([target, animated, full] { finishDismissal(target, animated, full); });
}

void ViewController::finishDismissal(const std::shared_ptr<ViewController>& target, bool animated, bool fullScreen) {
  // Owns the controllers while their links are cut; resetting `presented_` could otherwise free
  // the one above.
  std::vector<std::shared_ptr<ViewController>> chain;
  for (auto vc = target; vc; vc = vc->presented_) chain.push_back(vc);
  // Must be read before the loop clears `presenting_`.
  auto presenter = target->presenting_.lock();
  std::vector<Completion> completions;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    auto& vc = *it;
    vc->presented_.reset();
    vc->presenting_.reset();
    vc->beingDismissed_ = false;
    vc->notifyDidDisappear(animated);
  }
  if (presenter && presenter->presented_ == target) presenter->presented_.reset();
  if (fullScreen && presenter) presenter->notifyDidAppear(animated);
  View::noteChange(nullptr);
  // Completions may sit on any controller in the chain, as each dismiss() stores its own on the
  // target it found. They run last, when the links are clear and a completion can present again.
  for (auto& vc : chain) {
    auto mine = std::move(vc->dismissCompletions_);
    vc->dismissCompletions_.clear();
    completions.insert(completions.end(), std::make_move_iterator(mine.begin()), std::make_move_iterator(mine.end()));
  }
  for (auto& c : completions) c();
}

void ViewController::scheduleTransition(std::function<void()> step) {
  auto& t = transitions();
  if (t.manual) {
    t.pending.push_back(std::move(step));
  } else {
    MainQueue::shared().post(std::move(step));
  }
}

void setManualTransitionsForTesting(bool manual) { transitions().manual = manual; }

// Steps queued by a running step are run and counted too. Each is popped before it runs, so a
// nested call cannot run it twice.
size_t ViewController::completePendingTransitions() {
  auto& t = transitions();
  size_t ran = 0;
  while (!t.pending.empty()) {
    auto step = std::move(t.pending.front());
    t.pending.pop_front();
    step();
    ++ran;
  }
  return ran;
}

size_t ViewController::pendingTransitionCount() { return transitions().pending.size(); }

}  // namespace pelora::platform
