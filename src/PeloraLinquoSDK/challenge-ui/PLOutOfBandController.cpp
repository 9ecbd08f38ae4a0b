#include "PeloraLinquoSDK/challenge-ui/PLOutOfBandController.h"

#include "PeloraLinquoSDK/records/HexColor.h"
#include "PeloraLinquoSDK/records/ViewPinning.h"
#include "PeloraLinquoSDK/threeds/ChallengeExecutor.h"
#include "platform/dispatch/Dispatch.h"

namespace pelora {

using platform::LayoutConstraint;
using platform::StackView;

void PLOutOfBandController::viewDidLoad() {
  PLBaseViewController::viewDidLoad();
  setupViews();
  handleOrientation();
  if (cres()) handleCRes(*cres(), shouldRefreshUI());
}

void PLOutOfBandController::setupViews() {
  PLBaseViewController::setupViews();
  addCommonRows(4, 4, 4);

  buttonStackView_ = std::make_shared<StackView>();
  buttonStackView_->setAxis(platform::LayoutAxis::vertical);
  buttonStackView_->setDistribution(StackView::Distribution::fillEqually);
  buttonStackView_->setAlignment(StackView::Alignment::leading);
  buttonStackView_->setSpacing(8);
  buttonStackView_->setTranslatesAutoresizingMaskIntoConstraints(false);

  continueButton_ = platform::Button::make();
  continueButton_->titleLabel()->setFont(platform::Font::system(15));
  continueButton_->setTitleColor(platform::Color::white());
  continueButton_->setBackgroundColor(colorFromHex("#4684C1"));
  applyButtonCustomization(continueButton_, ButtonType::continue_);
  buttonStackView_->addArrangedSubview(continueButton_);
  pinHorizontally(continueButton_, 0, 0);

  contentView_->addSubview(buttonStackView_);
  LayoutConstraint::activate({buttonStackView_->topAnchor().constraintEqualTo(textInfo2_->bottomAnchor(), 10)});
  pinHorizontally(buttonStackView_, 0, 0);
}

void PLOutOfBandController::showCRes(const CRes& cres, bool isOobRefresh) {
  handDelegateBackToTransaction();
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
  if (cres.oobContinueLabel) {
    continueButton_->setTitle(*cres.oobContinueLabel);
    if (!continueActionSet_) {
      std::weak_ptr<PLOutOfBandController> weakSelf =
          std::static_pointer_cast<PLOutOfBandController>(shared_from_this());
      continueButton_->addTarget(platform::ControlEvent::touchUpInside, [weakSelf](platform::Control&) {
        if (auto self = weakSelf.lock()) self->continueButtonButtonDidTap();
      });
      continueActionSet_ = true;
    }
  } else {
    continueButton_->setHidden(true);
  }
}

void PLOutOfBandController::continueButtonButtonDidTap() {
  if (auto executor = challengeExecutor()) executor->submitOOBContinue();
}

}  // namespace pelora
