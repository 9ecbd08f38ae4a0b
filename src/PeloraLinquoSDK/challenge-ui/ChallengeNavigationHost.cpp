#include "PeloraLinquoSDK/challenge-ui/ChallengeNavigationHost.h"

#include "PeloraLinquoSDK/challenge-ui/PLBaseViewController.h"
#include "PeloraLinquoSDK/threeds/Transaction.h"
#include "platform/ui/Window.h"

namespace pelora {

void ChallengeNavigationHost::show(ChallengeType type, const CRes& cres, bool isOobRefresh,
                                   const std::shared_ptr<Transaction>& transaction) {
  auto screen = makeChallengeScreen(type);
  screen->setCres(cres);
  screen->setShouldRefreshUI(isOobRefresh);
  screen->setTransactionToAttach(transaction);
  if (!navigation_) navigation_ = std::make_shared<platform::NavigationController>();
  navigation_->setViewControllers({screen}, false);
  navigation_->setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
  if (navigation_->presentingViewController()) return;  // the new screen is on screen now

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
  if (navigation_ && navigation_->presentingViewController()) navigation_->dismiss(true);
}

std::shared_ptr<PLBaseViewController> ChallengeNavigationHost::currentScreen() const {
  if (!navigation_) return nullptr;
  return std::dynamic_pointer_cast<PLBaseViewController>(navigation_->topViewController());
}

}  // namespace pelora
