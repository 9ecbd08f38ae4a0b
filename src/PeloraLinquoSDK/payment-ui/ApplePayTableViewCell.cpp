/*
 * Makes the wallet row out of the common row: make() has setupViews build the usual layout, then
 * puts the wallet's own button where the pay button was and routes its tap to onSubmit.
 */
#include "PeloraLinquoSDK/payment-ui/ApplePayTableViewCell.h"

#include "PeloraLinquoSDK/records/KitResources.h"
#include "platform/pay/PaymentAuthorizationViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/StackView.h"

namespace pelora {

std::shared_ptr<ApplePayTableViewCell> ApplePayTableViewCell::make() {
  auto cell = std::make_shared<ApplePayTableViewCell>();
  // setupViews takes weak references to the cell, so it can run only once a shared_ptr owns the
  // cell, not in the constructor.
  cell->setupViews({});
  cell->expandedContainer()->removeArrangedSubview(cell->payButton());
  // The cell still holds the pay button as a member, so configureBase can go on setting its title.
  cell->payButton()->removeFromSuperview();
  cell->expandedContainer()->addArrangedSubview(cell->applePayButton());
  std::weak_ptr<ApplePayTableViewCell> weak = cell;
  cell->applePayButton()->addTarget(platform::ControlEvent::touchUpInside, [weak](platform::Control&) {
    if (auto self = weak.lock()) self->applePayButtonDidTap();
  });
  return cell;
}

std::shared_ptr<platform::PaymentButton> ApplePayTableViewCell::applePayButton() {
  if (!applePayButton_) {
    applePayButton_ =
        std::make_shared<platform::PaymentButton>(platform::PaymentButton::Type::plain, platform::PaymentButton::Style::black);
    applePayButton_->setAccessibilityIdentifier("checkout.applePay");
    applePayButton_->setMark(kitResources().image("Checkout/Methods/ApplePay"));
    applePayButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
    platform::LayoutConstraint::activate({applePayButton_->heightAnchor().constraintEqualToConstant(44)});
  }
  return applePayButton_;
}

void ApplePayTableViewCell::applePayButtonDidTap() {
  if (onSubmit) onSubmit();
}

}  // namespace pelora
