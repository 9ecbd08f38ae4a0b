#include "PeloraLinquoSDK/challenge-ui/PLTextChallengeController.h"

#include "PeloraLinquoSDK/records/HexColor.h"
#include "PeloraLinquoSDK/records/ViewPinning.h"
#include "PeloraLinquoSDK/threeds/ChallengeExecutor.h"
#include "PeloraLinquoSDK/threeds/Transaction.h"

namespace pelora {

using platform::Color;
using platform::Font;
using platform::LayoutConstraint;

void PLTextChallengeController::viewDidLoad() {
  PLBaseViewController::viewDidLoad();
  setupViews();
  handleOrientation();
  if (cres()) handleCRes(*cres(), shouldRefreshUI());
}

void PLTextChallengeController::setupViews() {
  using platform::StackView;
  PLBaseViewController::setupViews();
  addCommonRows(8, 15, 4);

  challengeEditText_ = std::make_shared<platform::TextField>();
  challengeEditText_->setTranslatesAutoresizingMaskIntoConstraints(false);
  challengeEditText_->setBorderStyle(platform::TextBorderStyle::none);
  challengeEditText_->setFont(Font::system(15));
  challengeEditText_->setClipsToBounds(true);
  contentView_->addSubview(challengeEditText_);
  LayoutConstraint::activate({challengeEditText_->topAnchor().constraintEqualTo(textInfo2_->bottomAnchor(), 15)});
  pinHorizontally(challengeEditText_, 0, 0);
  // The attach step ran before the field existed: it takes its styling now.
  applyTextBoxCustomization();

  buttonStackView_ = std::make_shared<StackView>();
  buttonStackView_->setAxis(platform::LayoutAxis::vertical);
  buttonStackView_->setDistribution(StackView::Distribution::fillEqually);
  buttonStackView_->setAlignment(StackView::Alignment::leading);
  buttonStackView_->setSpacing(8);
  buttonStackView_->setTranslatesAutoresizingMaskIntoConstraints(false);

  challengeSubmitButton_ = platform::Button::make();
  challengeSubmitButton_->titleLabel()->setFont(Font::system(15));
  challengeSubmitButton_->setTitleColor(Color::white());
  challengeSubmitButton_->setBackgroundColor(colorFromHex("#4684C1"));
  applyButtonCustomization(challengeSubmitButton_, ButtonType::submit);

  challengeResendButton_ = platform::Button::make();
  challengeResendButton_->titleLabel()->setFont(Font::system(15));
  challengeResendButton_->setTitleColor(Color::white());
  challengeResendButton_->setBackgroundColor(colorFromHex("#7F7F7F"));
  applyButtonCustomization(challengeResendButton_, ButtonType::resend);

  arrangeButtons(true);
  contentView_->addSubview(buttonStackView_);
  LayoutConstraint::activate({buttonStackView_->topAnchor().constraintEqualTo(challengeEditText_->bottomAnchor(), 10)});
  pinHorizontally(buttonStackView_, 0, 0);
}

void PLTextChallengeController::arrangeButtons(bool pinned) {
  auto arrangedNow = buttonStackView_->arrangedSubviews();
  for (const auto& arranged : arrangedNow) {
    buttonStackView_->removeArrangedSubview(arranged);
    arranged->removeFromSuperview();
  }
  for (const auto& button : {challengeSubmitButton_, challengeResendButton_}) {
    buttonStackView_->addArrangedSubview(button);
    if (pinned) pinHorizontally(button, 0, 0);
  }
}

void PLTextChallengeController::applyCustomization(const std::shared_ptr<Transaction>& transaction) {
  PLBaseViewController::applyCustomization(transaction);
  applyTextBoxCustomization();
}

void PLTextChallengeController::applyTextBoxCustomization() {
  if (!challengeEditText_) return;
  auto ui = uiCustomization();
  if (!ui) return;
  std::shared_ptr<TextBoxCustomization> box;
  try {
    box = ui->requireTextBoxCustomization();
  } catch (const UiCustomization::UiCustomizationError&) {
    return;  // the field keeps its own look
  }
  challengeEditText_->setTextColor(colorFromHex(box->textColor));
  challengeEditText_->setFont(Font::named(box->textFontName, box->textFontSize).value_or(Font::defaultTextFieldFont()));
  challengeEditText_->layer().borderWidth = box->borderWidth;
  challengeEditText_->layer().borderColor = colorFromHex(box->borderColor);
  challengeEditText_->layer().cornerRadius = box->cornerRadius;
}

void PLTextChallengeController::showCRes(const CRes& cres, bool isOobRefresh) {
  handDelegateBackToTransaction();
  fillFromCRes(cres, isOobRefresh);
  setChallengeType(ChallengeType::text);
  std::weak_ptr<PLTextChallengeController> weakSelf =
      std::static_pointer_cast<PLTextChallengeController>(shared_from_this());
  if (cres.submitAuthenticationLabel) {
    challengeSubmitButton_->setTitle(*cres.submitAuthenticationLabel);
    if (!submitActionSet_) {
      challengeSubmitButton_->addTarget(platform::ControlEvent::touchUpInside, [weakSelf](platform::Control&) {
        if (auto self = weakSelf.lock()) self->challengeSubmitButtonDidTap();
      });
      submitActionSet_ = true;
    }
  } else {
    challengeSubmitButton_->setHidden(true);
  }
  if (cres.resendInformationLabel) {
    challengeResendButton_->setTitle(*cres.resendInformationLabel);
    if (!resendActionSet_) {
      challengeResendButton_->addTarget(platform::ControlEvent::touchUpInside, [weakSelf](platform::Control&) {
        if (auto self = weakSelf.lock()) self->challengeResendButtonDidTap();
      });
      resendActionSet_ = true;
    }
  } else {
    challengeResendButton_->setHidden(true);
  }
  setupExpandableViews(cres.whyInfoLabel, cres.whyInfoText, cres.expandInfoLabel, cres.expandInfoText);
  activateInformationSectionBlock(buttonStackView_);
}

void PLTextChallengeController::challengeSubmitButtonDidTap() {
  if (auto executor = challengeExecutor()) executor->submitChallengeDataEntry(challengeEditText_->text());
}

void PLTextChallengeController::challengeResendButtonDidTap() {
  if (auto executor = challengeExecutor()) executor->resendChallenge();
}

void PLTextChallengeController::setupPortraitLayout() {
  PLBaseViewController::setupPortraitLayout();
  if (!buttonStackView_) return;
  buttonStackView_->setAxis(platform::LayoutAxis::vertical);
  buttonStackView_->setDistribution(platform::StackView::Distribution::fillEqually);
  buttonStackView_->setAlignment(platform::StackView::Alignment::leading);
  buttonStackView_->setSpacing(8);
  arrangeButtons(true);
}

void PLTextChallengeController::setupLandscapeLayout() {
  PLBaseViewController::setupLandscapeLayout();
  if (!buttonStackView_) return;
  buttonStackView_->setAxis(platform::LayoutAxis::horizontal);
  buttonStackView_->setDistribution(platform::StackView::Distribution::fillEqually);
  buttonStackView_->setAlignment(platform::StackView::Alignment::top);
  buttonStackView_->setSpacing(8);
  arrangeButtons(false);
}

}  // namespace pelora
