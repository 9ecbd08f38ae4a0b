// The kit's own challenge container: a full-screen navigation controller, made on the first screen of a transaction
// and presented, animated, from the root view controller of the application's first window. Every later screen
// replaces the shown one in the same container (never a back button, never a second presentation).
//
// When the screen cannot be shown (no window, a first window without root view controller, or a presentation the
// platform refuses) the challenge ends at once with the runtime error "-1032" instead of waiting for its time-out.
// When the container leaves the screen without the kit dismissing it (the host's root view controller dismissed what
// it presents), the person can no longer answer: the challenge is abandoned (Transaction::abandon) and nothing of it
// is shown again.
// Main thread only.
#pragma once

#include <memory>

#include "PeloraLinquoSDK/challenge-ui/ChallengeScreenHost.h"
#include "platform/ui/NavigationController.h"

namespace pelora {

class PLBaseViewController;

class ChallengeNavigationHost : public ChallengeScreenHost {
 public:
  ChallengeNavigationHost();
  ~ChallengeNavigationHost() override;

  void show(ChallengeType type, const CRes& cres, bool isOobRefresh,
            const std::shared_ptr<Transaction>& transaction) override;
  void dismiss() override;

  // The container; nullptr before the first screen.
  const std::shared_ptr<platform::NavigationController>& navigationController() const { return navigation_; }
  // The screen shown now, or nullptr.
  std::shared_ptr<PLBaseViewController> currentScreen() const;

 private:
  class Container;
  struct State {
    bool dismissing = false;  // the kit dismissed the container
    bool abandoned = false;   // someone else did, while the challenge ran
  };
  std::shared_ptr<platform::NavigationController> navigation_;
  std::shared_ptr<State> state_;
};

}  // namespace pelora
