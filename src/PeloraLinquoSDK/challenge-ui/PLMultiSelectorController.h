// Multi select (acsUiType "03"): check-box lines that toggle on their own; submit sends every checked key, in the
// order of the list, joined by ",".
#pragma once

#include "PeloraLinquoSDK/challenge-ui/PLSelectorController.h"

namespace pelora {

class PLMultiSelectorController : public PLSelectorController {
 public:
  static constexpr const char* CHALLENGE_TYPE_MULTI_SELECT = "03";
  const char* acsUiTypeCode() const override { return CHALLENGE_TYPE_MULTI_SELECT; }
  const std::shared_ptr<platform::StackView>& checkBoxesStackView() const { return listStackView(); }

  void checkBoxDidTap(int) override {}

 protected:
  CheckBoxType boxType() const override { return CheckBoxType::checkbox; }
  ChallengeType kind() const override { return ChallengeType::multiSelect; }
  bool takesAllCheckedKeys() const override { return true; }
};

}  // namespace pelora
