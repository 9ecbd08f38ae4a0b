/*
 * Turns a payment method's field list into input boxes and reads them back as an APMInput.
 * configure rebuilds the boxes when the method changes, and makeFields remembers them in fields_.
 * currentInput later pairs those boxes with the item's fields by name, so the name stored on each
 * box is what links the two steps.
 */
#include "PeloraLinquoSDK/payment-ui/DynamicCardTableViewCell.h"

#include "PeloraLinquoSDK/gateway/GatewayKeys.h"
#include "PeloraLinquoSDK/payment-ui/APMInput.h"
#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/StackView.h"

namespace pelora {

std::shared_ptr<DynamicCardTableViewCell> DynamicCardTableViewCell::make(std::string reuseIdentifier) {
  auto cell = std::make_shared<DynamicCardTableViewCell>(std::move(reuseIdentifier));
  cell->setupViews({});
  return cell;
}

void DynamicCardTableViewCell::configure(const CheckoutMethodTableItem& item, int) {
  titleLabel()->setText(item.title);
  if (const auto* apm = item.merchantMethod()) {
    // The same method keeps its boxes and what was typed in them.
    if (!currentAPM_ || currentAPM_->paymentMethod != apm->paymentMethod) {
      auto container = customViewsContainer();
      // Loops over a separate copy of the list, because each removal changes the container's own.
      auto arranged = container->arrangedSubviews();
      for (const auto& view : arranged) {
        container->removeArrangedSubview(view);
        view->removeFromSuperview();
      }
      currentAPM_ = *apm;
      for (const auto& box : makeFields(apm->fields)) container->addArrangedSubview(box);
    }
  }
  configureBase(item);
}

// Also replaces fields_, which currentInput reads. Calling it without putting the returned boxes
// on screen would make currentInput read boxes the user cannot see.
std::vector<std::shared_ptr<LabeledTextField>> DynamicCardTableViewCell::makeFields(
    const std::vector<PLAPMsOutput::Field>& fields) {
  std::vector<std::shared_ptr<LabeledTextField>> boxes;
  for (const auto& field : fields) {
    if (field.type != GatewayKeys::text) continue;
    // The first caption entry serves as both title and placeholder; a field without captions gets
    // empty ones.
    std::string caption = field.caption.empty() ? std::string() : field.caption.front().message;
    std::optional<std::vector<std::pair<std::string, std::string>>> items;
    if (field.listValues) {
      items.emplace();
      for (const auto& value : *field.listValues) items->emplace_back(value.caption, value.code);
    }
    auto box = LabeledTextField::make(caption, caption, false, std::nullopt, std::move(items));
    box->applyCustomization(nullptr);
    box->fieldName = field.name;
    box->setAccessibilityIdentifier("checkout.apm." + field.name);
    boxes.push_back(box);
  }
  fields_ = boxes;
  return boxes;
}

// Returns null for an item that is not a merchant method. Otherwise the result has one entry per
// field in the method's order, and a field without a box, such as one whose type is not text, is
// still listed with an empty value.
std::shared_ptr<InputIndexable> DynamicCardTableViewCell::currentInput(const CheckoutMethodTableItem& item) {
  const auto* apm = item.merchantMethod();
  if (!apm) return nullptr;
  std::vector<APMInput::Field> values;
  for (const auto& field : apm->fields) {
    std::string value;
    bool isList = field.listValues && !field.listValues->empty();
    if (fields_) {
      for (const auto& box : *fields_) {
        if (box->fieldName != field.name) continue;
        // A picker reports the code of the chosen entry, not its caption, and an empty string
        // while nothing is chosen.
        if (isList) {
          value = box->selectedKey.value_or(std::string());
        } else {
          value += box->textField()->text();
        }
      }
    }
    values.push_back(APMInput::Field{field.name, value});
  }
  return std::make_shared<APMInput>(std::move(values), checkButton()->isSelected());
}

}  // namespace pelora
