/*
 * Provides the bordered container that holds a field's rows in a vertical stack. Construction
 * takes two steps, the constructor and then setUp, which inserts the stack and applies the style.
 * The rule that customization_ is never null is kept by the constructor and setCustomization, and
 * applyCustomization relies on it.
 */
#include "PeloraLinquoSDK/payment-ui/PeloraField.h"

#include "PeloraLinquoSDK/records/HexColor.h"
#include "PeloraLinquoSDK/records/ViewPinning.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/StackView.h"

namespace pelora {

using platform::Color;
using platform::Font;

std::shared_ptr<PeloraField> PeloraField::create(std::shared_ptr<PeloraFieldCustomization> customization) {
  auto field = std::make_shared<PeloraField>(customization ? std::move(customization) : defaultCustomization());
  field->setUp();
  return field;
}

// Builds new objects on each call, so two fields using the defaults do not share a style object.
std::shared_ptr<PeloraFieldCustomization> PeloraField::defaultCustomization() {
  auto font = Font::system(14);
  auto toolbar = std::make_shared<PeloraToolbarCustomization>("SECURE CHECKOUT", Font::boldSystem(22), Color::white(),
                                                              peloraDefaultColor());
  auto label = std::make_shared<PeloraLabelCustomization>(font, Color::black(), font, Color::white());
  auto textBox =
      std::make_shared<PeloraTextBoxCustomization>(Color::white(), font, Color::black(), Color::black(), 0, 1);
  auto errorLabel = std::make_shared<PeloraLabelCustomization>(font, Color::red(), font, Color::white());
  auto placeholder =
      std::make_shared<PeloraTextBoxCustomization>(Color::white(), font, Color::black(), Color::black(), 0, 1);
  return std::make_shared<PeloraFieldCustomization>(std::nullopt, toolbar, label, textBox, errorLabel, placeholder,
                                                    Color::white(), Color::black(), 0, 1);
}

PeloraField::PeloraField(std::shared_ptr<PeloraFieldCustomization> customization)
    : customization_(customization ? std::move(customization) : defaultCustomization()) {}

// A subclass that extends this must call it first, as PeloraCreditCardField does, and add its rows
// to the stack afterwards.
void PeloraField::setUp() {
  setTranslatesAutoresizingMaskIntoConstraints(false);
  setUserInteractionEnabled(true);
  addSubview(stackView());
  pinEdges(stackView(), 10, 10, 10, 10);
  applyCustomization();
}

// The getter's value changes at once, but the look changes only when the main queue runs the
// posted task. Of two calls made before that, both tasks apply the later style. The weak reference
// lets the field be destroyed while a task is waiting.
void PeloraField::setCustomization(std::shared_ptr<PeloraFieldCustomization> customization) {
  customization_ = customization ? std::move(customization) : defaultCustomization();
  std::weak_ptr<View> weakSelf = weak_from_this();
  platform::MainQueue::shared().post([weakSelf] {
    if (auto self = std::dynamic_pointer_cast<PeloraField>(weakSelf.lock())) self->applyCustomization();
  });
}

// Creates the stack on first use, so callers need not care whether setUp has already run.
const std::shared_ptr<platform::StackView>& PeloraField::stackView() {
  if (!stackView_) {
    stackView_ = std::make_shared<platform::StackView>();
    stackView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    stackView_->setAxis(platform::LayoutAxis::vertical);
    stackView_->setAlignment(platform::StackView::Alignment::fill);
    stackView_->setDistribution(platform::StackView::Distribution::fill);
    stackView_->setSpacing(0);
    stackView_->setLayoutMarginsRelativeArrangement(true);
  }
  return stackView_;
}

// Styles only the container itself, its background and border; the rows in the stack are not
// touched.
void PeloraField::applyCustomization() {
  setBackgroundColor(customization_->backgroundColor());
  layer().borderColor = customization_->borderColor();
  layer().borderWidth = static_cast<double>(customization_->borderWidth());
  layer().cornerRadius = static_cast<double>(customization_->cornerRadius());
}

}  // namespace pelora
