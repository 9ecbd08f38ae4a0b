#include "PeloraLinquoSDK/challenge-ui/ChallengeNavigationHost.h"

#include <functional>

#include "PeloraLinquoSDK/challenge-ui/PLBaseViewController.h"
#include "PeloraLinquoSDK/threeds/Transaction.h"
#include "platform/ui/Window.h"

namespace pelora {

// The container tells whoever asked when it has left the screen (dismissed, by anyone).
class ChallengeNavigationHost::Container : public platform::NavigationController {
 public:
  std::function<void()> onGone;

  void viewDidDisappear(bool animated) override {
    platform::NavigationController::viewDidDisappear(animated);
    // Still presented: only covered by something it presents.
    if (!presentingViewController() && onGone) onGone();
  }
};

ChallengeNavigationHost::ChallengeNavigationHost() : state_(std::make_shared<State>()) {}
ChallengeNavigationHost::~ChallengeNavigationHost() = default;

void ChallengeNavigationHost::show(ChallengeType type, const CRes& cres, bool isOobRefresh,
                                   const std::shared_ptr<Transaction>& transaction) {
  // The host took the challenge off the screen: it has ended, and its screens never come back.
  if (state_->abandoned) return;
  auto screen = makeChallengeScreen(type);
  screen->setCres(cres);
  screen->setShouldRefreshUI(isOobRefresh);
  screen->setTransactionToAttach(transaction);
  if (!navigation_) {
    auto container = std::make_shared<Container>();
    // Held weakly: the container may outlive this host (its presenter keeps it) and the transaction.
    container->onGone = [state = std::weak_ptr<State>(state_), weakTransaction = std::weak_ptr<Transaction>(transaction)] {
      auto s = state.lock();
      if (!s || s->dismissing || s->abandoned) return;
      s->abandoned = true;
      if (auto t = weakTransaction.lock()) t->abandon();
    };
    navigation_ = container;
  }
  navigation_->setViewControllers({screen}, false);
  navigation_->setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
  if (navigation_->presentingViewController()) return;  // the new screen is on screen now
  state_->dismissing = false;

  const char* problem = nullptr;
  auto windows = platform::Application::shared().windows();
  std::shared_ptr<platform::ViewController> root = windows.empty() ? nullptr : windows.front()->rootViewController();
  if (windows.empty()) {
    problem = "the application has no window";
  } else if (!root) {
    problem = "the first window has no root view controller";
  } else {
    // A root that already presents something (the checkout screen, for one) cannot present again: the challenge goes
    // on top of what is shown, or the person could never answer it.
    auto top = root;
    while (auto above = top->presentedViewController()) {
      if (above->isBeingDismissed()) break;
      top = above;
    }
    if (!top->present(navigation_, true)) problem = "the window's root view controller refused to present it";
  }
  if (!problem) return;
  // Nothing would ever answer the challenge: end it now rather than at its time-out.
  navigation_->setViewControllers({}, false);
  if (transaction) {
    transaction->runtimeError("-1032", std::string("The challenge screen could not be shown: ") + problem);
    transaction->dismissViewController();
  }
}

void ChallengeNavigationHost::dismiss() {
  if (!navigation_ || !navigation_->presentingViewController()) return;
  state_->dismissing = true;  // the kit ends the challenge itself: its container's leaving is no abandonment
  navigation_->dismiss(true);
}

std::shared_ptr<PLBaseViewController> ChallengeNavigationHost::currentScreen() const {
  if (!navigation_) return nullptr;
  return std::dynamic_pointer_cast<PLBaseViewController>(navigation_->topViewController());
}

}  // namespace pelora
