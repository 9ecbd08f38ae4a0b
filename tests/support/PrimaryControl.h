// The control that answers a native challenge screen, as a person finds it: the text and select screens' submit
// button, the out-of-band screen's continue button.
#pragma once

#include <memory>

#include "PeloraLinquoSDK/challenge-ui/PLBaseViewController.h"
#include "PeloraLinquoSDK/challenge-ui/PLOutOfBandController.h"
#include "PeloraLinquoSDK/challenge-ui/PLSelectorController.h"
#include "PeloraLinquoSDK/challenge-ui/PLTextChallengeController.h"

namespace pelora::testsupport {

// Null for any other screen (the issuer's page).
inline std::shared_ptr<platform::View> primaryControlOf(PLBaseViewController& screen) {
  if (auto text = dynamic_cast<PLTextChallengeController*>(&screen)) return text->challengeSubmitButton();
  if (auto select = dynamic_cast<PLSelectorController*>(&screen)) return select->challengeSubmitButton();
  if (auto oob = dynamic_cast<PLOutOfBandController*>(&screen)) return oob->continueButton();
  return nullptr;
}

}  // namespace pelora::testsupport
