/*
 * Builds the checkout's top bar and passes taps on its close button to onClose. The getters create
 * their view on first use and return the same one afterwards, while setup decides which of them
 * are needed and styles them from the customization. The strip and the row add themselves to the
 * header; the logo, title and button are only created by their getters, and setup places them in
 * the row, left to right.
 */
#include "PeloraLinquoSDK/payment-ui/HeaderView.h"

#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/records/KitResources.h"
#include "PeloraLinquoSDK/records/PeloraUICustomization.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ResourceBundle.h"
#include "platform/ui/StackView.h"

namespace pelora {

using platform::LayoutAxis;
using platform::LayoutConstraint;

namespace {

// The close cross's colour: the host's close-button look, else white on the host's toolbar colour. Without a toolbar
// look the bar is the screen's light background, where white would not show: the cross takes the kit's dark text
// colour there.
std::optional<platform::Color> closeTint(const PeloraUICustomization& customization) {
  const auto& looks = customization.buttonCustomizations();
  auto chosen = looks.find(string(PeloraButtonType::close));
  // An entry that is present but holds null counts as no look, the same as a missing one.
  if (!customization.toolbarCustomization() && (chosen == looks.end() || !chosen->second))
    return kitResources().color("Checkout/Black");
  // The look's background colour becomes the colour of the cross itself, since the image is drawn
  // as a template in the button's tint.
  return customization.buttonCustomization(PeloraButtonType::close)->backgroundColor();
}

}  // namespace

// setup must run after make_shared has taken ownership, because closeButton calls
// shared_from_this, which fails on an object no shared_ptr owns. That is why the constructor does
// not build the bar.
std::shared_ptr<HeaderView> HeaderView::make() {
  auto header = std::make_shared<HeaderView>();
  header->setup();
  return header;
}

std::shared_ptr<platform::View> HeaderView::safeAreaView() {
  if (!safeAreaView_) {
    safeAreaView_ = platform::View::make();
    safeAreaView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(safeAreaView_);
    // The strip runs from the header's top edge to the start of the safe area, so its height
    // follows the device's inset.
    LayoutConstraint::activate({
        safeAreaView_->topAnchor().constraintEqualTo(topAnchor()),
        safeAreaView_->leftAnchor().constraintEqualTo(leftAnchor()),
        safeAreaView_->rightAnchor().constraintEqualTo(rightAnchor()),
        safeAreaView_->bottomAnchor().constraintEqualTo(safeAreaLayoutGuide().topAnchor()),
    });
  }
  return safeAreaView_;
}

std::shared_ptr<platform::StackView> HeaderView::horizontalStackView() {
  if (!horizontalStackView_) {
    horizontalStackView_ = std::make_shared<platform::StackView>();
    horizontalStackView_->setAxis(LayoutAxis::horizontal);
    horizontalStackView_->setAlignment(platform::StackView::Alignment::center);
    horizontalStackView_->setSpacing(8);
    horizontalStackView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(horizontalStackView_);
    // The row hangs below the strip and reaches the header's bottom, so together they set the
    // bar's height: with a 20-point inset it is 20 + 62 = 82. The right edge has no margin because
    // the close button is wider than its cross.
    LayoutConstraint::activate({
        horizontalStackView_->topAnchor().constraintEqualTo(safeAreaView()->bottomAnchor()),
        horizontalStackView_->leftAnchor().constraintEqualTo(leftAnchor(), 16),
        horizontalStackView_->rightAnchor().constraintEqualTo(rightAnchor()),
        horizontalStackView_->bottomAnchor().constraintEqualTo(bottomAnchor()),
        horizontalStackView_->heightAnchor().constraintEqualToConstant(62),
    });
  }
  return horizontalStackView_;
}

std::shared_ptr<platform::ImageView> HeaderView::logoImageView() {
  if (!logoImageView_) {
    logoImageView_ = std::make_shared<platform::ImageView>();
    logoImageView_->setContentMode(platform::ContentMode::scaleAspectFit);
  }
  return logoImageView_;
}

// The very low hugging priority lets the title stretch over the spare width, which pushes the
// close button to the right edge even when the title is empty.
std::shared_ptr<platform::Label> HeaderView::titleLabel() {
  if (!titleLabel_) {
    titleLabel_ = std::make_shared<platform::Label>();
    // The title gives way first, so a large logo keeps its size.
    titleLabel_->setContentHuggingPriority(1, LayoutAxis::horizontal);
    titleLabel_->setContentCompressionResistancePriority(1, LayoutAxis::horizontal);
  }
  return titleLabel_;
}

std::shared_ptr<platform::Button> HeaderView::closeButton() {
  if (!closeButton_) {
    closeButton_ = platform::Button::make(platform::Button::ButtonType::custom);
    // Without the image the button is still created, and keeps its size, label and tap action.
    if (auto image = kitResources().image("Checkout/Close")) {
      closeButton_->setImage(image->withRenderingMode(platform::Image::RenderingMode::alwaysTemplate));
    }
    closeButton_->setAccessibilityIdentifier("checkout.header.close");
    closeButton_->setAccessibilityLabel(platform::ResourceBundle::main().localizedString("Close"));
    // The header owns the button and the button owns this handler, so a strong pointer here would
    // form a cycle and keep the header alive for good.
    std::weak_ptr<HeaderView> weak = std::static_pointer_cast<HeaderView>(shared_from_this());
    closeButton_->addTarget(platform::ControlEvent::touchUpInside, [weak](platform::Control&) {
      if (auto self = weak.lock()) self->closeButtonDidTap();
    });
    // The 62 matches the row's height, so the tap area is a square filling the bar from top to
    // bottom.
    LayoutConstraint::activate({closeButton_->widthAnchor().constraintEqualToConstant(62),
                                closeButton_->heightAnchor().constraintEqualToConstant(62)});
  }
  return closeButton_;
}

// Meant to run once, from make(): a second run would activate the logo's size constraints again.
void HeaderView::setup() {
  setTranslatesAutoresizingMaskIntoConstraints(false);
  safeAreaView()->setBackgroundColor(platform::Color::clear());
  auto customization = PeloraLinquo::customization();
  if (!customization) {
    setBackgroundColor(kitResources().color("Checkout/Header/Background"));
    return;
  }
  auto row = horizontalStackView();
  if (const auto& logo = customization->logo()) {
    auto logoView = logoImageView();
    logoView->setImage(*logo);
    logoView->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The logo is shown at the image's own size; nothing here scales it down to the row.
    LayoutConstraint::activate({logoView->widthAnchor().constraintEqualToConstant(logo->size().width),
                                logoView->heightAnchor().constraintEqualToConstant(logo->size().height)});
    row->addArrangedSubview(logoView);
  }
  auto title = titleLabel();
  // Without a toolbar look the title stays empty and the header's background is left unset, but
  // the title still joins the row as its flexible space.
  if (const auto& toolbar = customization->toolbarCustomization()) {
    title->setText(toolbar->headerText());
    title->setFont(toolbar->textFont());
    title->setTextColor(toolbar->textColor());
    setBackgroundColor(toolbar->backgroundColor());
  }
  row->addArrangedSubview(title);
  auto close = closeButton();
  close->setTintColor(closeTint(*customization));
  row->addArrangedSubview(close);
}

void HeaderView::closeButtonDidTap() {
  // onClose is read at the moment of the tap, so it can be set or replaced after make(); while it
  // is empty a tap does nothing.
  if (onClose) onClose();
}

}  // namespace pelora
