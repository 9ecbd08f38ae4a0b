/*
 * Creates loading dialogs and puts their overlay on the first window. make() tries the installed
 * factory before the built-in dialog. show() and hide() post to the main queue, where showOnMain
 * builds a fresh ProgressView and attaches it and hideOnMain detaches it, so progressView_ needs
 * no lock. The factory can be set from any thread and is guarded by a mutex.
 */
#include "PeloraLinquoSDK/challenge-ui/ProgressDialog.h"

#include "PeloraLinquoSDK/records/ViewPinning.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/StackView.h"
#include "platform/ui/Window.h"

namespace pelora {
namespace {
// The mutex and the factory slot are function-local statics, built on first use, so setFactory()
// also works during another file's static initialization.
std::mutex& factoryMutex() {
  static std::mutex m;
  return m;
}
ProgressDialog::Factory& factorySlot() {
  static ProgressDialog::Factory f;
  return f;
}
}  // namespace

// withBackground_ reads the member image_, not the moved-from parameter. This relies on image_
// being declared first in the class.
ProgressDialog::ProgressView::ProgressView(std::optional<platform::Image> image)
    : image_(std::move(image)), withBackground_(image_.has_value()) {
  setup();
}

void ProgressDialog::ProgressView::setup() {
  using platform::Color;
  setBackgroundColor(Color(0, 0, 0, 0.5));

  box_ = std::make_shared<platform::View>();
  box_->setTranslatesAutoresizingMaskIntoConstraints(false);
  // With a logo the box is white and the spinner black; without one the box is clear and the
  // spinner white, to stand out against the dark layer.
  box_->setBackgroundColor(withBackground_ ? Color::white() : Color::clear());
  box_->layer().cornerRadius = 10;
  box_->setClipsToBounds(true);
  // The overlay is not shared-managed yet inside its constructor: the box joins it once it is (see show), but its
  // own size rules can be recorded now.
  auto stack = std::make_shared<platform::StackView>();
  stack->setAxis(platform::LayoutAxis::vertical);
  stack->setDistribution(platform::StackView::Distribution::fill);
  stack->setAlignment(platform::StackView::Alignment::center);
  stack->setSpacing(10);
  stack->setTranslatesAutoresizingMaskIntoConstraints(false);
  box_->addSubview(stack);
  pinEdges(stack, 20, 20, 20, 20);

  auto spinner = std::make_shared<platform::ActivityIndicatorView>(platform::ActivityIndicatorView::Style::large);
  spinner->setColor(withBackground_ ? Color::black() : Color::white());
  spinner->startAnimating();
  if (image_) {
    auto imageView = std::make_shared<platform::ImageView>(image_);
    imageView->setContentMode(platform::ContentMode::scaleAspectFit);
    stack->addArrangedSubview(imageView);
  }
  stack->addArrangedSubview(spinner);
}

ProgressDialog::ProgressDialog(std::shared_ptr<platform::Image> image) : image_(std::move(image)) {}

std::shared_ptr<ProgressDialog::ProgressView> ProgressDialog::progressView() const { return progressView_; }

void ProgressDialog::show() {
  // The posted task holds a strong reference, so the dialog lives until the task has run. The
  // dialog must be owned by a shared_ptr, as those from make() are.
  auto self = shared_from_this();
  platform::MainQueue::shared().post([self] { self->showOnMain(); });
}

void ProgressDialog::hide() {
  auto self = shared_from_this();
  platform::MainQueue::shared().post([self] { self->hideOnMain(); });
}

void ProgressDialog::showOnMain() {
  // A repeated show() replaces the earlier overlay, so one dialog never stacks two of them.
  if (progressView_) progressView_->removeFromSuperview();
  progressView_ = std::make_shared<ProgressView>(image_ ? std::optional<platform::Image>(*image_) : std::nullopt);
  auto box = progressView_->box();
  box->setLayoutHint(platform::LayoutHint::centered);
  progressView_->addSubview(box);
  {
    using platform::LayoutConstraint;
    // The width stays between 55 and 200, while the height has only a lower bound. With the
    // stack's insets of 20 on each side, at most 160 of the width is left for the logo.
    LayoutConstraint::activate({
        box->heightAnchor().constraintGreaterThanOrEqualToConstant(55),
        box->widthAnchor().constraintGreaterThanOrEqualToConstant(55),
        box->widthAnchor().constraintLessThanOrEqualToConstant(200),
        box->centerXAnchor().constraintEqualTo(progressView_->centerXAnchor()),
        box->centerYAnchor().constraintEqualTo(progressView_->centerYAnchor()),
    });
  }
  auto windows = platform::Application::shared().windows();
  // The new overlay stays in progressView_ although it is not attached; the next show() builds
  // another.
  if (windows.empty()) return;  // nowhere to show it
  windows.front()->addSubview(progressView_);
  pinEdges(progressView_, 0, 0, 0, 0);
}

void ProgressDialog::hideOnMain() {
  // The pointer is kept, so progressView() still returns the latest overlay after hiding.
  if (progressView_) progressView_->removeFromSuperview();
}

std::shared_ptr<ProgressDialog> ProgressDialog::make(std::shared_ptr<platform::Image> image) {
  Factory factory;
  {
    // The factory is copied under the lock and called after its release, so a factory that itself
    // calls make() or setFactory() does not deadlock.
    std::lock_guard<std::mutex> lock(factoryMutex());
    factory = factorySlot();
  }
  if (factory) {
    // A factory that returns nullptr falls through to the built-in dialog, which is why the image
    // is copied here and moved only in the last line.
    if (auto dialog = factory(image)) return dialog;
  }
  return std::make_shared<ProgressDialog>(std::move(image));
}

void ProgressDialog::setFactory(Factory factory) {
  std::lock_guard<std::mutex> lock(factoryMutex());
  factorySlot() = std::move(factory);
}

}  // namespace pelora
