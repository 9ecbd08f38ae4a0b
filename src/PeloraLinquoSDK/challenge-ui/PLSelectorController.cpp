#include "PeloraLinquoSDK/challenge-ui/PLSelectorController.h"

#include "PeloraLinquoSDK/challenge-ui/PLSingleSelectorController.h"
#include "PeloraLinquoSDK/records/HexColor.h"
#include "PeloraLinquoSDK/records/ViewPinning.h"
#include "PeloraLinquoSDK/threeds/ChallengeExecutor.h"

namespace pelora {

using platform::LayoutConstraint;
using platform::StackView;

void PLSelectorController::viewDidLoad() {
  PLBaseViewController::viewDidLoad();
  setupViews();
  handleOrientation();
  if (cres()) handleCRes(*cres(), shouldRefreshUI());
}

void PLSelectorController::setupViews() {
  PLBaseViewController::setupViews();
  addCommonRows(8, 15, 4);

  listStackView_ = std::make_shared<StackView>();
  listStackView_->setAxis(platform::LayoutAxis::vertical);
  listStackView_->setDistribution(StackView::Distribution::fillEqually);
  listStackView_->setAlignment(StackView::Alignment::leading);
  listStackView_->setSpacing(8);
  listStackView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  contentView_->addSubview(listStackView_);
  LayoutConstraint::activate({listStackView_->topAnchor().constraintEqualTo(textInfo2_->bottomAnchor(), 20)});
  pinHorizontally(listStackView_, 0, 0);

  buttonStackView_ = std::make_shared<StackView>();
  buttonStackView_->setAxis(platform::LayoutAxis::vertical);
  buttonStackView_->setDistribution(StackView::Distribution::fillEqually);
  buttonStackView_->setAlignment(StackView::Alignment::leading);
  buttonStackView_->setSpacing(8);
  buttonStackView_->setTranslatesAutoresizingMaskIntoConstraints(false);

  challengeSubmitButton_ = platform::Button::make();
  challengeSubmitButton_->titleLabel()->setFont(platform::Font::system(15));
  challengeSubmitButton_->setTitleColor(platform::Color::white());
  challengeSubmitButton_->setBackgroundColor(colorFromHex("#4684C1"));
  applyButtonCustomization(challengeSubmitButton_, ButtonType::submit);
  buttonStackView_->addArrangedSubview(challengeSubmitButton_);
  pinHorizontally(challengeSubmitButton_, 0, 0);

  contentView_->addSubview(buttonStackView_);
  LayoutConstraint::activate({buttonStackView_->topAnchor().constraintEqualTo(listStackView_->bottomAnchor(), 10)});
  pinHorizontally(buttonStackView_, 0, 0);
}

void PLSelectorController::showCRes(const CRes& cres, bool isOobRefresh) {
  handDelegateBackToTransaction();
  fillFromCRes(cres, isOobRefresh);
  setupExpandableViews(cres.whyInfoLabel, cres.whyInfoText, cres.expandInfoLabel, cres.expandInfoText);
  if (cres.challengeSelectInfo) {
    std::weak_ptr<CheckBoxWithTextDelegate> delegate =
        std::static_pointer_cast<PLSelectorController>(shared_from_this());
    int i = 0;
    for (const auto& entry : *cres.challengeSelectInfo) {
      // An option without any pair stops the filling here: the boxes made so far are not arranged.
      if (entry.empty()) return;
      checkboxes_.push_back(CheckBoxWithText::make(boxType(), i, entry.begin()->second, delegate));
      ++i;
    }
  }
  for (const auto& box : checkboxes_) listStackView_->addArrangedSubview(box);
  activateInformationSectionBlock(buttonStackView_);
  setChallengeType(kind());
  if (cres.submitAuthenticationLabel) {
    challengeSubmitButton_->setTitle(*cres.submitAuthenticationLabel);
    if (!submitActionSet_) {
      std::weak_ptr<PLSelectorController> weakSelf = std::static_pointer_cast<PLSelectorController>(shared_from_this());
      challengeSubmitButton_->addTarget(platform::ControlEvent::touchUpInside, [weakSelf](platform::Control&) {
        if (auto self = weakSelf.lock()) self->submit();
      });
      submitActionSet_ = true;
    }
  } else {
    challengeSubmitButton_->setHidden(true);
  }
}

void PLSelectorController::submit() {
  const auto& shown = cres();
  std::string answer;
  bool any = false;
  for (size_t i = 0; i < checkboxes_.size(); ++i) {
    const auto& box = checkboxes_[i]->checkbox();
    if (!box || !box->isChecked()) continue;
    if (!shown || !shown->challengeSelectInfo || i >= shown->challengeSelectInfo->size()) continue;
    const auto& entry = (*shown->challengeSelectInfo)[i];
    if (entry.empty()) continue;
    if (!takesAllCheckedKeys()) {
      answer = entry.begin()->first;
      any = true;
      break;
    }
    if (any) answer += ",";
    answer += entry.begin()->first;
    any = true;
  }
  if (!any) return;
  if (auto executor = challengeExecutor()) executor->submitChallengeDataEntry(answer);
}

void PLSelectorController::rearrangeBoxes() {
  auto arrangedNow = listStackView_->arrangedSubviews();
  for (const auto& arranged : arrangedNow) listStackView_->removeArrangedSubview(arranged);
  for (const auto& box : checkboxes_) listStackView_->addArrangedSubview(box);
}

void PLSelectorController::setupPortraitLayout() {
  PLBaseViewController::setupPortraitLayout();
  if (!listStackView_) return;
  listStackView_->setAxis(platform::LayoutAxis::vertical);
  listStackView_->setDistribution(StackView::Distribution::fillEqually);
  listStackView_->setAlignment(StackView::Alignment::leading);
  listStackView_->setSpacing(8);
  rearrangeBoxes();
}

void PLSelectorController::setupLandscapeLayout() {
  PLBaseViewController::setupLandscapeLayout();
  if (!listStackView_) return;
  listStackView_->setAxis(platform::LayoutAxis::horizontal);
  listStackView_->setDistribution(StackView::Distribution::fillEqually);
  listStackView_->setAlignment(StackView::Alignment::top);
  listStackView_->setSpacing(8);
  rearrangeBoxes();
}

void PLSingleSelectorController::checkBoxDidTap(int index) {
  for (size_t i = 0; i < checkboxes_.size(); ++i) {
    if (static_cast<int>(i) == index) continue;
    if (const auto& box = checkboxes_[i]->checkbox()) box->setChecked(false);
  }
}

}  // namespace pelora
