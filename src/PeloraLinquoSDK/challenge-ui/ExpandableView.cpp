/*
 * Shows a title with a chevron and unfolds a longer text under it when tapped. make() constructs
 * the view and runs setup(), which builds the stacks and labels and registers the tap; every tap
 * then goes to viewDidTapped. There is no separate flag for open or closed: the hidden state of
 * the text label is the state, and the chevron and the accessibility value follow it.
 */
#include "PeloraLinquoSDK/challenge-ui/ExpandableView.h"

#include <numbers>

#include "PeloraLinquoSDK/challenge-ui/ChallengeImages.h"
#include "platform/ui/StackView.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace pelora {

ExpandableView::ExpandableView(std::optional<std::string> title, std::optional<std::string> text)
    : title_(std::move(title)), text_(std::move(text)) {}

std::shared_ptr<ExpandableView> ExpandableView::make(std::optional<std::string> title,
                                                     std::optional<std::string> text) {
  // setup() takes a weak pointer to the view, which is empty before make_shared has returned;
  // hence the two steps.
  auto view = std::make_shared<ExpandableView>(std::move(title), std::move(text));
  view->setup();
  return view;
}

void ExpandableView::setup() {
  using platform::StackView;
  const platform::Color grey(128.0 / 255, 128.0 / 255, 128.0 / 255, 1);
  setTranslatesAutoresizingMaskIntoConstraints(false);
  setUserInteractionEnabled(true);
  // The view owns the recogniser and the recogniser owns the handler, so a strong capture would
  // close a cycle and the view would never be freed.
  std::weak_ptr<View> weakSelf = weak_from_this();
  addGestureRecognizer(std::make_shared<platform::TapGestureRecognizer>([weakSelf](platform::TapGestureRecognizer&) {
    if (auto self = std::static_pointer_cast<ExpandableView>(weakSelf.lock())) self->viewDidTapped();
  }));

  auto outer = std::make_shared<StackView>();
  outer->setTranslatesAutoresizingMaskIntoConstraints(false);
  outer->setUserInteractionEnabled(false);  // taps go to this view
  outer->setAxis(platform::LayoutAxis::vertical);
  outer->setDistribution(StackView::Distribution::fill);
  outer->setAlignment(StackView::Alignment::leading);
  outer->setSpacing(4);

  auto header = std::make_shared<StackView>();
  header->setAxis(platform::LayoutAxis::horizontal);
  header->setDistribution(StackView::Distribution::fill);
  header->setAlignment(StackView::Alignment::center);
  header->setSpacing(4);
  chevron_ = std::make_shared<platform::ImageView>(challengeimages::chevron());
  chevron_->setTranslatesAutoresizingMaskIntoConstraints(false);
  titleLabel_ = std::make_shared<platform::Label>();
  titleLabel_->setTextColor(grey);
  titleLabel_->setFont(platform::Font::boldSystem(15));
  titleLabel_->setText(title_);
  setAccessibilityCaption(titleLabel_);
  setAccessibilityExpanded(false);
  header->addArrangedSubview(chevron_);
  header->addArrangedSubview(titleLabel_);

  whyInfoHiddenText_->setNumberOfLines(0);
  // This must agree with the collapsed accessibility state set above, since the first tap reads it
  // to decide the direction.
  whyInfoHiddenText_->setHidden(true);
  whyInfoHiddenText_->setTextColor(grey);
  whyInfoHiddenText_->setFont(platform::Font::system(15));
  whyInfoHiddenText_->setText(text_);

  outer->addArrangedSubview(header);
  outer->addArrangedSubview(whyInfoHiddenText_);
  addSubview(outer);
  auto margins = layoutMarginsGuide();
  platform::LayoutConstraint::activate({
      outer->topAnchor().constraintEqualTo(margins.topAnchor()),
      outer->leadingAnchor().constraintEqualTo(margins.leadingAnchor()),
      outer->trailingAnchor().constraintEqualTo(margins.trailingAnchor()),
      outer->bottomAnchor().constraintEqualTo(margins.bottomAnchor()),
  });
}

// Needs setup() to have run, because the chevron does not exist before it. On the first tap the
// text is hidden, so show is true: the text appears, the chevron turns by pi (half a turn) and the
// view is announced as expanded. The second tap finds it visible and puts all three back.
void ExpandableView::viewDidTapped() {
  bool show = whyInfoHiddenText_->isHidden();
  whyInfoHiddenText_->setHidden(!show);
  chevron_->setRotation(show ? std::numbers::pi : 0);
  setAccessibilityExpanded(show);
}

}  // namespace pelora
