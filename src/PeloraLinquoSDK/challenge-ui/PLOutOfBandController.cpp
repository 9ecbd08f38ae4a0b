/*
 * Runs the out-of-band screen: the shared rows, one continue button below them, and a tap that
 * ends in the executor's submitOOBContinue. The views must exist before a CRes is shown, and
 * filling them is queued, so labels and the button's action arrive one main-queue turn after
 * showCRes.
 */
#include "PeloraLinquoSDK/challenge-ui/PLOutOfBandController.h"

#include "PeloraLinquoSDK/records/ViewPinning.h"
#include "PeloraLinquoSDK/threeds/ChallengeExecutor.h"
#include "platform/dispatch/Dispatch.h"

namespace pelora {

using platform::LayoutConstraint;

void PLOutOfBandController::viewDidLoad() {
  PLBaseViewController::viewDidLoad();
  loadNativeScreen();
}

void PLOutOfBandController::setupViews() {
  PLBaseViewController::setupViews();
  addCommonRows(4, 4, 4);

  buttonStackView_ = makeVerticalStack();
  continueButton_ = makeChallengeButton(ButtonType::continue_, "#4684C1");
  buttonStackView_->addArrangedSubview(continueButton_);
  pinHorizontally(continueButton_, 0, 0);

  contentView_->addSubview(buttonStackView_);
  LayoutConstraint::activate({buttonStackView_->topAnchor().constraintEqualTo(textInfo2_->bottomAnchor(), 10)});
  pinHorizontally(buttonStackView_, 0, 0);
}

void PLOutOfBandController::showCRes(const CRes& cres, bool isOobRefresh) {
  handDelegateBackToTransaction();
  // The queued block holds the screen weakly and the CRes by value: a screen released before its
  // turn is skipped, and the caller's CRes need not outlive the call.
  std::weak_ptr<PLOutOfBandController> weakSelf = std::static_pointer_cast<PLOutOfBandController>(shared_from_this());
  platform::MainQueue::shared().post([weakSelf, cres, isOobRefresh] {
    if (auto self = weakSelf.lock()) self->fill(cres, isOobRefresh);
  });
}

void PLOutOfBandController::fill(const CRes& cres, bool isOobRefresh) {
  fillFromCRes(cres, isOobRefresh);
  setupExpandableViews(cres.whyInfoLabel, cres.whyInfoText, cres.expandInfoLabel, cres.expandInfoText);
  activateInformationSectionBlock(buttonStackView_);
  setChallengeType(ChallengeType::outOfBand);
  std::weak_ptr<PLOutOfBandController> weakSelf = std::static_pointer_cast<PLOutOfBandController>(shared_from_this());
  // The flag lets fill run again without wiring a second action, which would send the continue
  // twice for one tap.
  showButton(continueButton_, cres.oobContinueLabel, continueActionSet_, [weakSelf] {
    if (auto self = weakSelf.lock()) self->continueButtonButtonDidTap();
  });
}

void PLOutOfBandController::continueButtonButtonDidTap() {
  if (auto executor = challengeExecutor()) executor->submitOOBContinue();
}

}  // namespace pelora
