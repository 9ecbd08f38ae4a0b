// The out-of-band challenge (acsUiType "04"): the cardholder confirms in another application and comes back; the
// continue button tells the ACS so (oobContinue). When the application returns to the foreground after resigning
// active, the screen is rebuilt in refresh form and shows the CRes's challengeAddInfo.
#pragma once

#include "PeloraLinquoSDK/challenge-ui/PLBaseViewController.h"

namespace pelora {

class PLOutOfBandController : public PLBaseViewController {
 public:
  static constexpr const char* CHALLENGE_TYPE_OOB = "04";
  const char* acsUiTypeCode() const override { return CHALLENGE_TYPE_OOB; }

  void viewDidLoad() override;
  // Hands the delegate back at once; lays the CRes out on the next turn of the main queue.
  void showCRes(const CRes& cres, bool isOobRefresh) override;

  // Sends the continue; nothing without an executor.
  void continueButtonButtonDidTap();

  const std::shared_ptr<platform::Button>& continueButton() const { return continueButton_; }
  const std::shared_ptr<platform::StackView>& buttonStackView() const { return buttonStackView_; }

 protected:
  void setupViews() override;
  bool refreshesOnResume(const CRes&) const override { return true; }

 private:
  void fill(const CRes& cres, bool isOobRefresh);
  std::shared_ptr<platform::Button> continueButton_;
  std::shared_ptr<platform::StackView> buttonStackView_;
  bool continueActionSet_ = false;
};

}  // namespace pelora
