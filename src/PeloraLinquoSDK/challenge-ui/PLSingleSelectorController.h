// Single select (acsUiType "02"): radio lines; a tap unchecks every other line; submit sends the checked key.
#pragma once

#include "PeloraLinquoSDK/challenge-ui/PLSelectorController.h"

namespace pelora {

class PLSingleSelectorController : public PLSelectorController {
 public:
  static constexpr const char* CHALLENGE_TYPE_SINGLE_SELECT = "02";
  const char* acsUiTypeCode() const override { return CHALLENGE_TYPE_SINGLE_SELECT; }
  const std::shared_ptr<platform::StackView>& radioButtonsStackView() const { return listStackView(); }

  void checkBoxDidTap(int index) override;

 protected:
  CheckBoxType boxType() const override { return CheckBoxType::radio; }
  ChallengeType kind() const override { return ChallengeType::singleSelect; }
  bool takesAllCheckedKeys() const override { return false; }
};

}  // namespace pelora
