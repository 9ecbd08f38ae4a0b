/*
 * Builds one line of a select challenge and turns taps on its box into a new state, a new picture
 * and a call to the delegate. make() constructs the line and then runs setup(), which creates the
 * label and the box and hands the box the line's index and delegate. From then on the box works
 * alone: the line is not involved in a tap, and the checked state lives in the box.
 */
#include "PeloraLinquoSDK/challenge-ui/CheckBoxWithText.h"

#include "PeloraLinquoSDK/challenge-ui/ChallengeImages.h"

namespace pelora {

CheckBoxWithText::CheckBox::CheckBox(CheckBoxType type, std::optional<int> index,
                                     std::weak_ptr<CheckBoxWithTextDelegate> delegate)
    : platform::Button(platform::Button::ButtonType::custom),
      delegate_(std::move(delegate)),
      type_(type),
      index_(index) {
  setRole(type_ == CheckBoxType::radio ? Role::radio : Role::checkBox);
  setImage(type_ == CheckBoxType::radio ? challengeimages::radioUnchecked() : challengeimages::checkBoxUnchecked());
}

void CheckBoxWithText::CheckBox::setup() {
  // weak_from_this is empty until a shared_ptr owns the box, so this cannot move into the
  // constructor. The box keeps the handler, and a strong pointer in it would keep the box alive
  // for good.
  std::weak_ptr<View> weakSelf = weak_from_this();
  addTarget(platform::ControlEvent::touchUpInside, [weakSelf](platform::Control&) {
    if (auto self = std::static_pointer_cast<CheckBox>(weakSelf.lock())) self->buttonClicked();
  });
}

// Setting the state from code does not call the delegate; only a tap does.
void CheckBoxWithText::CheckBox::setChecked(bool checked) {
  isChecked_ = checked;
  setSelected(checked);
  if (type_ == CheckBoxType::radio) {
    setImage(checked ? challengeimages::radioChecked() : challengeimages::radioUnchecked());
  } else {
    setImage(checked ? challengeimages::checkBoxChecked() : challengeimages::checkBoxUnchecked());
  }
}

void CheckBoxWithText::CheckBox::buttonClicked() {
  // A second tap on a checked radio button leaves it checked. The other buttons of the group are
  // not touched here.
  setChecked(type_ == CheckBoxType::radio ? true : !isChecked_);
  // Without an index the box still changes its state and picture, but nobody is told.
  if (!index_) return;
  if (auto delegate = delegate_.lock()) delegate->checkBoxDidTap(*index_);
}

CheckBoxWithText::CheckBoxWithText(CheckBoxType type, std::optional<int> index, std::optional<std::string> text,
                                   std::weak_ptr<CheckBoxWithTextDelegate> delegate)
    : delegate_(std::move(delegate)), type_(type), index_(index), text_(std::move(text)) {}

std::shared_ptr<CheckBoxWithText> CheckBoxWithText::make(CheckBoxType type, std::optional<int> index,
                                                         std::optional<std::string> text,
                                                         std::weak_ptr<CheckBoxWithTextDelegate> delegate) {
  auto line = std::make_shared<CheckBoxWithText>(type, index, std::move(text), std::move(delegate));
  line->setup();
  return line;
}

void CheckBoxWithText::setup() {
  setTranslatesAutoresizingMaskIntoConstraints(false);
  setAxis(platform::LayoutAxis::horizontal);
  setDistribution(Distribution::fill);
  setAlignment(Alignment::center);
  setSpacing(10);

  label_ = std::make_shared<platform::Label>();
  label_->setFont(platform::Font::system(15));
  label_->setText(text_);

  checkbox_ = std::make_shared<CheckBox>(type_, index_, delegate_);
  checkbox_->setup();
  checkbox_->setTranslatesAutoresizingMaskIntoConstraints(false);
  platform::LayoutConstraint::activate({checkbox_->widthAnchor().constraintEqualToConstant(22),
                                        checkbox_->heightAnchor().constraintEqualToConstant(22)});

  checkbox_->setAccessibilityCaption(label_);
  addArrangedSubview(checkbox_);
  addArrangedSubview(label_);
  checkbox_->setTextLabel(label_);
}

}  // namespace pelora
