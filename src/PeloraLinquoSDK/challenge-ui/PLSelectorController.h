// The select challenges: one line per option of the CRes's challengeSelectInfo and a submit button that sends the
// chosen option keys as challengeDataEntry. The single- and multi-select screens differ only in the box type, what
// a tap on a box does to the others, and how the answer is made (PLSingleSelectorController,
// PLMultiSelectorController).
#pragma once

#include <vector>

#include "PeloraLinquoSDK/challenge-ui/CheckBoxWithText.h"
#include "PeloraLinquoSDK/challenge-ui/PLBaseViewController.h"

namespace pelora {

class PLSelectorController : public PLBaseViewController, public CheckBoxWithTextDelegate {
 public:
  void viewDidLoad() override;
  void showCRes(const CRes& cres, bool isOobRefresh) override;

  // Sends the answer made from the checked boxes; nothing when none is checked or there is no executor.
  void submit();
  void challengeSubmitButtonDidTap() { submit(); }

  const std::vector<std::shared_ptr<CheckBoxWithText>>& checkboxes() const { return checkboxes_; }
  const std::shared_ptr<platform::Button>& challengeSubmitButton() const { return challengeSubmitButton_; }
  // The stack that arranges the boxes.
  const std::shared_ptr<platform::StackView>& listStackView() const { return listStackView_; }
  const std::shared_ptr<platform::StackView>& buttonStackView() const { return buttonStackView_; }

 protected:
  virtual CheckBoxType boxType() const = 0;
  virtual ChallengeType kind() const = 0;
  // Single select: the first key; multi select: every key, joined by ",".
  virtual bool takesAllCheckedKeys() const = 0;

  void setupViews() override;
  void setupPortraitLayout() override;
  void setupLandscapeLayout() override;

  std::vector<std::shared_ptr<CheckBoxWithText>> checkboxes_;

 private:
  void rearrangeBoxes();
  std::shared_ptr<platform::Button> challengeSubmitButton_;
  std::shared_ptr<platform::StackView> listStackView_;
  std::shared_ptr<platform::StackView> buttonStackView_;
  bool submitActionSet_ = false;
};

}  // namespace pelora
