/*
 * Dims a host view and shows a spinner over it. The cover is built once, on first use, and then
 * reused: show puts it on a host and hide takes it off while keeping it for the next time.
 */
#include "PeloraLinquoSDK/payment-ui/LoadingOverlay.h"

#include "PeloraLinquoSDK/records/ViewPinning.h"
#include "platform/ui/ActivityIndicatorView.h"

namespace pelora {

LoadingOverlay::LoadingOverlay(std::string accessibilityIdentifier)
    : accessibilityIdentifier_(std::move(accessibilityIdentifier)) {}

const std::shared_ptr<platform::View>& LoadingOverlay::view() {
  if (!view_) {
    view_ = platform::View::make();
    view_->setTranslatesAutoresizingMaskIntoConstraints(false);
    view_->setBackgroundColor(platform::Color::black().withAlphaComponent(0.45));
    // A display that lays views out in rows rather than by their constraints lays it over the host's content.
    view_->setLayoutHint(platform::LayoutHint::cover);
    if (!accessibilityIdentifier_.empty()) view_->setAccessibilityIdentifier(accessibilityIdentifier_);
    auto spinner = std::make_shared<platform::ActivityIndicatorView>(platform::ActivityIndicatorView::Style::large);
    spinner->setTranslatesAutoresizingMaskIntoConstraints(false);
    spinner->setColor(platform::Color::white());
    spinner->setLayoutHint(platform::LayoutHint::centered);
    view_->addSubview(spinner);
    platform::LayoutConstraint::activate({
        spinner->centerXAnchor().constraintEqualTo(view_->centerXAnchor()),
        spinner->centerYAnchor().constraintEqualTo(view_->centerYAnchor()),
        spinner->widthAnchor().constraintEqualToConstant(30),
        spinner->heightAnchor().constraintEqualToConstant(30),
    });
    spinner->startAnimating();
  }
  return view_;
}

void LoadingOverlay::show(const std::shared_ptr<platform::View>& host) {
  if (!host) return;
  // view() builds the cover when needed, so show can be the first call on the overlay.
  const auto& cover = view();
  if (cover->superview() == host) {
    host->bringSubviewToFront(cover);
    return;
  }
  host->addSubview(cover);
  // Pinning comes after adding, because the edges are those of the superview, which the cover has
  // only now.
  pinEdges(cover, 0, 0, 0, 0);
}

void LoadingOverlay::hide() {
  // Tests the member instead of calling view(), so hiding an overlay that was never shown does not
  // build one.
  if (view_ && view_->superview()) view_->removeFromSuperview();
}

}  // namespace pelora
