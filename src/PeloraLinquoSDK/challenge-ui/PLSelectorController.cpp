/*
 * Builds a list of option lines from a CRes and turns the checked ones back into an answer. A
 * box's position in checkboxes_ is the link between the two: showCRes numbers the boxes in the
 * order of challengeSelectInfo, and both submit and the single-select tap handler find things by
 * that number. The subclasses' hooks decide the box type and whether one key or several are sent.
 * Turning the device only rearranges the same boxes, so checked states survive.
 */
#include "PeloraLinquoSDK/challenge-ui/PLSelectorController.h"

#include "PeloraLinquoSDK/challenge-ui/PLSingleSelectorController.h"
#include "PeloraLinquoSDK/records/ViewPinning.h"
#include "PeloraLinquoSDK/threeds/ChallengeExecutor.h"

namespace pelora {

using platform::LayoutConstraint;

void PLSelectorController::viewDidLoad() {
  PLBaseViewController::viewDidLoad();
  loadNativeScreen();
}

void PLSelectorController::setupViews() {
  PLBaseViewController::setupViews();
  addCommonRows(8, 15, 4);

  listStackView_ = makeVerticalStack();
  contentView_->addSubview(listStackView_);
  LayoutConstraint::activate({listStackView_->topAnchor().constraintEqualTo(textInfo2_->bottomAnchor(), 20)});
  pinHorizontally(listStackView_, 0, 0);

  buttonStackView_ = makeVerticalStack();
  challengeSubmitButton_ = makeChallengeButton(ButtonType::submit, "#4684C1");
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
  // Without challengeSelectInfo no lines are made, but the submit button and the information
  // sections are still set up.
  if (cres.challengeSelectInfo) {
    std::weak_ptr<CheckBoxWithTextDelegate> delegate =
        std::static_pointer_cast<PLSelectorController>(shared_from_this());
    int i = 0;
    for (const auto& entry : *cres.challengeSelectInfo) {
      // An option without any pair stops the filling here: the boxes made so far are not arranged.
      if (entry.empty()) return;
      // Only the first pair of an option is used: its value is the text of the line, and its key
      // is what submit sends later.
      checkboxes_.push_back(CheckBoxWithText::make(boxType(), i, entry.begin()->second, delegate));
      ++i;
    }
  }
  for (const auto& box : checkboxes_) listStackView_->addArrangedSubview(box);
  activateInformationSectionBlock(buttonStackView_);
  setChallengeType(kind());
  std::weak_ptr<PLSelectorController> weakSelf = std::static_pointer_cast<PLSelectorController>(shared_from_this());
  showButton(challengeSubmitButton_, cres.submitAuthenticationLabel, submitActionSet_, [weakSelf] {
    if (auto self = weakSelf.lock()) self->submit();
  });
}

// Walks the boxes in list order. With keys "a", "b", "c" and the first and third checked, multi
// select sends "a,c"; single select stops at the first checked box and sends "a".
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
  // The flag, not the text, tells whether something was chosen, so a checked option whose key is
  // empty is still sent.
  if (!any) return;
  if (auto executor = challengeExecutor()) executor->submitChallengeDataEntry(answer);
}

void PLSelectorController::rearrangeBoxes() {
  // The arranged views are copied first, because each removal changes the stack's own list.
  auto arrangedNow = listStackView_->arrangedSubviews();
  for (const auto& arranged : arrangedNow) listStackView_->removeArrangedSubview(arranged);
  for (const auto& box : checkboxes_) listStackView_->addArrangedSubview(box);
}

void PLSelectorController::setupPortraitLayout() {
  PLBaseViewController::setupPortraitLayout();
  // The stack is null until setupViews has run; a layout call before that gets the base part only.
  if (!listStackView_) return;
  layOutStack(*listStackView_, platform::LayoutAxis::vertical);
  rearrangeBoxes();
}

void PLSelectorController::setupLandscapeLayout() {
  PLBaseViewController::setupLandscapeLayout();
  if (!listStackView_) return;
  layOutStack(*listStackView_, platform::LayoutAxis::horizontal);
  rearrangeBoxes();
}

// The tapped box keeps the state it has and the others are cleared: a tap on index 1 of three
// unchecks 0 and 2.
void PLSingleSelectorController::checkBoxDidTap(int index) {
  for (size_t i = 0; i < checkboxes_.size(); ++i) {
    if (static_cast<int>(i) == index) continue;
    if (const auto& box = checkboxes_[i]->checkbox()) box->setChecked(false);
  }
}

}  // namespace pelora
