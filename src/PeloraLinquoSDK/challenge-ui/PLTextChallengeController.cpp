/*
 * Runs the text-entry challenge: a field for the code, a submit button that sends its text to the
 * executor and a resend button that asks for a new one. setupViews makes the field and buttons
 * once, showCRes then fills and wires them, so the views must exist before a CRes is shown.
 * Styling can be requested before the field exists, so it is applied again when the field is made.
 * Orientation changes only rearrange the two buttons.
 */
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
  loadNativeScreen();
}

void PLTextChallengeController::setupViews() {
  PLBaseViewController::setupViews();
  addCommonRows(8, 15, 4);

  challengeEditText_ = std::make_shared<platform::TextField>();
  challengeEditText_->setTranslatesAutoresizingMaskIntoConstraints(false);
  challengeEditText_->setBorderStyle(platform::TextBorderStyle::none);
  challengeEditText_->setFont(Font::system(15));
  challengeEditText_->setClipsToBounds(true);
  // The issuer's label for the input names the field.
  challengeEditText_->setAccessibilityCaption(textInfo2_);
  contentView_->addSubview(challengeEditText_);
  LayoutConstraint::activate({challengeEditText_->topAnchor().constraintEqualTo(textInfo2_->bottomAnchor(), 15)});
  pinHorizontally(challengeEditText_, 0, 0);
  // The attach step ran before the field existed: it takes its styling now.
  applyTextBoxCustomization();
  // The return key answers, as the Submit button does (and only when that button could be pressed).
  std::weak_ptr<PLTextChallengeController> weakSelf =
      std::static_pointer_cast<PLTextChallengeController>(shared_from_this());
  challengeEditText_->addTarget(platform::ControlEvent::editingDidEndOnExit, [weakSelf](platform::Control&) {
    auto self = weakSelf.lock();
    // The event is sent through the button, so the return key runs the same action that showButton
    // wires, and no second path to the executor has to be kept in step.
    if (self && self->challengeSubmitButton_ && self->challengeSubmitButton_->acceptsTouches())
      self->challengeSubmitButton_->sendActions(platform::ControlEvent::touchUpInside);
  });

  buttonStackView_ = makeVerticalStack();
  challengeSubmitButton_ = makeChallengeButton(ButtonType::submit, "#4684C1");
  challengeResendButton_ = makeChallengeButton(ButtonType::resend, "#7F7F7F");

  // This first call finds an empty stack, so it only adds the buttons, in the vertical form.
  arrangeButtons(true);
  contentView_->addSubview(buttonStackView_);
  LayoutConstraint::activate({buttonStackView_->topAnchor().constraintEqualTo(challengeEditText_->bottomAnchor(), 10)});
  pinHorizontally(buttonStackView_, 0, 0);
}

// Empties the stack and adds the buttons again, submit before resend. Pinning ties a button to
// both side edges of the stack, which suits a vertical stack; side by side, two buttons cannot
// both span the full width, so the landscape layout passes false.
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

// Does nothing before the field exists, without a customization, or when the customization has no
// usable text box part; in each case the field keeps the look setupViews gave it.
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
  // A font name that cannot be resolved falls back to the default text field font, not to the
  // 15-point font set in setupViews.
  challengeEditText_->setFont(Font::named(box->textFontName, box->textFontSize).value_or(Font::defaultTextFieldFont()));
  challengeEditText_->layer().borderWidth = box->borderWidth;
  challengeEditText_->layer().borderColor = colorFromHex(box->borderColor);
  challengeEditText_->layer().cornerRadius = box->cornerRadius;
}

void PLTextChallengeController::showCRes(const CRes& cres, bool isOobRefresh) {
  handDelegateBackToTransaction();
  fillFromCRes(cres, isOobRefresh);
  // The issuer's warning beside the warning sign (a code it refused) is what a screen reader says of the field.
  auto warning = warningIcon_->isHidden() ? std::nullopt : textInfo1_->text();
  // This runs after fillFromCRes because it reads the icon and text set there. With the icon
  // hidden or the text empty it passes an empty value, which clears an error left by an earlier
  // CRes.
  challengeEditText_->setAccessibilityError(warning && !warning->empty() ? warning : std::nullopt);
  setChallengeType(ChallengeType::text);
  std::weak_ptr<PLTextChallengeController> weakSelf =
      std::static_pointer_cast<PLTextChallengeController>(shared_from_this());
  // The actions hold the screen weakly: the screen owns the button and the button keeps its
  // action, so a strong reference would keep all of them alive in a cycle. The flags keep a later
  // CRes from wiring a second action, which would submit twice for one tap.
  showButton(challengeSubmitButton_, cres.submitAuthenticationLabel, submitActionSet_, [weakSelf] {
    if (auto self = weakSelf.lock()) self->challengeSubmitButtonDidTap();
  });
  // A CRes without a resend label hides this button, so resending is offered only when the issuer
  // names it.
  showButton(challengeResendButton_, cres.resendInformationLabel, resendActionSet_, [weakSelf] {
    if (auto self = weakSelf.lock()) self->challengeResendButtonDidTap();
  });
  setupExpandableViews(cres.whyInfoLabel, cres.whyInfoText, cres.expandInfoLabel, cres.expandInfoText);
  activateInformationSectionBlock(buttonStackView_);
}

void PLTextChallengeController::challengeSubmitButtonDidTap() {
  // The text is passed on as typed; once the executor is gone, the tap does nothing.
  if (auto executor = challengeExecutor()) executor->submitChallengeDataEntry(challengeEditText_->text());
}

void PLTextChallengeController::challengeResendButtonDidTap() {
  if (auto executor = challengeExecutor()) executor->resendChallenge();
}

void PLTextChallengeController::setupPortraitLayout() {
  PLBaseViewController::setupPortraitLayout();
  // The button stack is null until setupViews has run, and arrangeButtons would dereference it.
  if (!buttonStackView_) return;
  layOutStack(*buttonStackView_, platform::LayoutAxis::vertical);
  arrangeButtons(true);
}

void PLTextChallengeController::setupLandscapeLayout() {
  PLBaseViewController::setupLandscapeLayout();
  if (!buttonStackView_) return;
  // The axis changes before the buttons are added again, so they join a stack that is already
  // horizontal.
  layOutStack(*buttonStackView_, platform::LayoutAxis::horizontal);
  arrangeButtons(false);
}

}  // namespace pelora
