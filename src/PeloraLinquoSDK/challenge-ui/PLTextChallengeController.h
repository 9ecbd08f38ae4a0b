// The text challenge (acsUiType "01", usually a one-time code): an answer field, a submit button and a resend
// button; the typed text goes to the ACS as challengeDataEntry, the resend button asks for a new code.
#pragma once

#include "PeloraLinquoSDK/challenge-ui/PLBaseViewController.h"
#include "platform/ui/TextField.h"

namespace pelora {

class PLTextChallengeController : public PLBaseViewController {
 public:
  static constexpr const char* CHALLENGE_TYPE_TEXT = "01";
  const char* acsUiTypeCode() const override { return CHALLENGE_TYPE_TEXT; }

  void viewDidLoad() override;
  void showCRes(const CRes& cres, bool isOobRefresh) override;

  // Sends the field's text as typed; nothing without an executor.
  void challengeSubmitButtonDidTap();
  // Asks the ACS for a new code; nothing without an executor.
  void challengeResendButtonDidTap();

  const std::shared_ptr<platform::TextField>& challengeEditText() const { return challengeEditText_; }
  const std::shared_ptr<platform::Button>& challengeSubmitButton() const { return challengeSubmitButton_; }
  const std::shared_ptr<platform::Button>& challengeResendButton() const { return challengeResendButton_; }
  const std::shared_ptr<platform::StackView>& buttonStackView() const { return buttonStackView_; }

 protected:
  void setupViews() override;
  void applyCustomization(const std::shared_ptr<Transaction>& transaction) override;
  void setupPortraitLayout() override;
  void setupLandscapeLayout() override;

 private:
  void applyTextBoxCustomization();
  void arrangeButtons(bool pinned);

  std::shared_ptr<platform::TextField> challengeEditText_;
  std::shared_ptr<platform::Button> challengeSubmitButton_;
  std::shared_ptr<platform::Button> challengeResendButton_;
  std::shared_ptr<platform::StackView> buttonStackView_;
  bool submitActionSet_ = false;
  bool resendActionSet_ = false;
};

}  // namespace pelora
