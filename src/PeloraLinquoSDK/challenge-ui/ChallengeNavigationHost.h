// The kit's own challenge container: a full-screen navigation controller, made on the first screen of a transaction
// and presented, animated, from the root view controller of the application's first window. Every later screen
// replaces the shown one in the same container (never a back button, never a second presentation).
//
// When the screen cannot be shown (no window, a first window without root view controller, or a presentation the
// platform refuses) the challenge ends at once with the runtime error "-1032" instead of waiting for its time-out.
// Main thread only.
#pragma once

#include <memory>

#include "PeloraLinquoSDK/challenge-ui/ChallengeScreenHost.h"
#include "platform/ui/NavigationController.h"

namespace pelora {

class PLBaseViewController;

class ChallengeNavigationHost : public ChallengeScreenHost {
 public:
  void show(ChallengeType type, const CRes& cres, bool isOobRefresh,
            const std::shared_ptr<Transaction>& transaction) override;
  void dismiss() override;

  // The container; nullptr before the first screen.
  const std::shared_ptr<platform::NavigationController>& navigationController() const { return navigation_; }
  // The screen shown now, or nullptr.
  std::shared_ptr<PLBaseViewController> currentScreen() const;

 private:
  std::shared_ptr<platform::NavigationController> navigation_;
};

}  // namespace pelora
