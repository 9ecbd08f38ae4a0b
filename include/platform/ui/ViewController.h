// A screen's controller: a lazily loaded view, the appearance lifecycle, a navigation item, child controllers and
// modal presentation with completions.
//
// Presentation: the presenter keeps the presented controller alive; the presented one refers back weakly. A
// transition (presenting or dismissing) finishes on a later turn of the main queue, where viewDidAppear /
// viewDidDisappear and then the completion run. Tests may take the transitions into their own hands (see
// platform/testing/PlatformTesting.h) and run them with completePendingTransitions(). Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PeloraLinquoSDK/Export.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/View.h"

namespace pelora::platform {

class NavigationController;

enum class ModalPresentationStyle { automatic, fullScreen, overFullScreen, pageSheet, formSheet, overCurrentContext };
enum class StatusBarStyle { defaultStyle, lightContent, darkContent };

class PELORA_EXPORT ViewController : public std::enable_shared_from_this<ViewController> {
 public:
  using Completion = std::function<void()>;

  ViewController();
  virtual ~ViewController();
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  // --- View ---
  // Loads the view on first use: loadView(), then viewDidLoad().
  std::shared_ptr<View> view();
  std::shared_ptr<View> viewIfLoaded() const { return view_; }
  bool isViewLoaded() const { return view_ != nullptr; }
  // For loadView() overrides.
  void setView(std::shared_ptr<View> view);
  void loadViewIfNeeded() { view(); }

  virtual void loadView();  // a plain view the size of the main screen
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool animated) {}
  virtual void viewDidAppear(bool animated) {}
  virtual void viewWillDisappear(bool animated) {}
  virtual void viewDidDisappear(bool animated) {}
  virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::defaultStyle; }
  // What Escape, or closing the screen's window, does: the screen's own way out (its Cancel or close), exactly as
  // if the person had used it. False when the screen has none.
  virtual bool performEscape() { return false; }
  // What names the screen's window to the person and to assistive tools when it is not the title (a challenge
  // screen: the issuer's heading). None: the title.
  virtual std::optional<std::string> windowTitle() const { return std::nullopt; }
  // True between viewDidAppear and viewWillDisappear.
  bool isVisible() const { return visible_; }

  const std::optional<std::string>& title() const { return title_; }
  // Also the navigation item's title, as on the platform.
  void setTitle(std::optional<std::string> title);
  NavigationItem& navigationItem() { return navigationItem_; }

  // --- Containment ---
  std::shared_ptr<ViewController> parent() const { return parent_.lock(); }
  const std::vector<std::shared_ptr<ViewController>>& children() const { return children_; }
  void addChild(const std::shared_ptr<ViewController>& child);
  void removeFromParent();
  // The nearest navigation controller among this controller and its parents.
  std::shared_ptr<NavigationController> navigationController() const;

  // --- Presentation ---
  ModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
  void setModalPresentationStyle(ModalPresentationStyle style) { modalStyle_ = style; }

  // Presents `controller` over this one (a child presents through its outermost parent). Refused, returning false
  // and never calling `completion`, when that presenter already presents something or `controller` is already
  // presented or inside another controller.
  bool present(const std::shared_ptr<ViewController>& controller, bool animated, Completion completion = nullptr);
  // Dismisses what this controller presents (with everything above it), or, when it presents nothing, this
  // controller itself. `completion` runs once, on the main queue, after the transition; also when there was
  // nothing to dismiss, and also when a dismissal of the same controller was already under way.
  void dismiss(bool animated, Completion completion = nullptr);
  std::shared_ptr<ViewController> presentedViewController() const;
  std::shared_ptr<ViewController> presentingViewController() const;
  bool isBeingPresented() const { return beingPresented_; }
  bool isBeingDismissed() const { return beingDismissed_; }

  // Runs the transitions waiting in manual mode (including ones they start); returns how many ran.
  static size_t completePendingTransitions();
  static size_t pendingTransitionCount();

 protected:
  // The children that receive appearance calls with this controller (a navigation controller: its top only).
  virtual std::vector<std::shared_ptr<ViewController>> appearanceChildren() const { return children_; }

 private:
  friend class NavigationController;
  std::shared_ptr<ViewController> presentationHost();
  bool isFullScreenStyle() const;
  static void finishDismissal(const std::shared_ptr<ViewController>& target, bool animated, bool fullScreen);
  void notifyWillAppear(bool animated);
  void notifyDidAppear(bool animated);
  void notifyWillDisappear(bool animated);
  void notifyDidDisappear(bool animated);
  static void scheduleTransition(std::function<void()> step);

  std::shared_ptr<View> view_;
  bool loadingView_ = false;
  std::optional<std::string> title_;
  NavigationItem navigationItem_;
  std::weak_ptr<ViewController> parent_;
  std::vector<std::shared_ptr<ViewController>> children_;
  ModalPresentationStyle modalStyle_ = ModalPresentationStyle::automatic;
  std::shared_ptr<ViewController> presented_;
  std::weak_ptr<ViewController> presenting_;
  bool beingPresented_ = false;
  bool beingDismissed_ = false;
  bool visible_ = false;
  std::vector<Completion> dismissCompletions_;
};

}  // namespace pelora::platform
