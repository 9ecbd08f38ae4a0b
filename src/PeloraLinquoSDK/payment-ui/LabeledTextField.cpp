/*
 * Builds one captioned input box and decides what may be typed into it. setUp lays out the views
 * and installs one of two delegates: a PickerHandler when fixed choices are given, otherwise a
 * text handler that a subclass can replace through setTextHandler. An edit the delegate accepts
 * comes back through onTextFieldDidEdit, which clears the error before the owner hears of it.
 * Changes of error or style end in updateErrorState, which picks the border colour from the
 * colours already set on the labels. The views' closures hold the box weakly, because the box owns
 * those views.
 */
#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"

#include "PeloraLinquoSDK/records/KitResources.h"
#include "PeloraLinquoSDK/records/ViewPinning.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Utf8.h"

namespace pelora {

namespace utf8 = platform::utf8;
using platform::Color;
using platform::Font;

std::shared_ptr<platform::StackView> sideBySide(const std::shared_ptr<LabeledTextField>& left,
                                                const std::shared_ptr<LabeledTextField>& right) {
  auto row = std::make_shared<platform::StackView>();
  row->setAxis(platform::LayoutAxis::horizontal);
  row->setDistribution(platform::StackView::Distribution::fillEqually);
  row->setSpacing(4);
  row->addArrangedSubview(left);
  row->addArrangedSubview(right);
  return row;
}

// Lengths and range are counted in characters as utf8::length gives them, not in bytes. With a
// limit of 4 and the text "123", replacing one character by "45" gives 3 - 1 + 2 = 4 and passes
// the limit, while replacing it by "456" gives 5 and is refused. The digit check looks at the
// replacement alone, so text already in the box is not checked again.
bool LabeledTextField::TextHandler::shouldChange(platform::TextField& field, platform::TextRange range,
                                                 const std::string& replacement) {
  std::size_t count = utf8::length(field.text());
  if (maxLength) {
    // A range reaching past the text is refused first: the lengths are unsigned, so the
    // subtraction below would otherwise wrap to a huge number.
    if (range.end() > count) return false;
    std::size_t newLength = count - range.length + utf8::length(replacement);
    if (newLength > *maxLength) return false;
  }
  if (isNumberOnly) return isAsciiDigits(replacement);
  return true;
}

std::optional<std::string> LabeledTextField::PickerHandler::titleForRow(platform::PickerView&, int row, int) {
  // The size is cast to int so that a negative row is compared as a negative number. With 3 items,
  // rows 0 to 2 have a title, and -1 and 3 give none.
  if (row < 0 || row >= static_cast<int>(items.size())) return std::nullopt;
  return items[row];
}

void LabeledTextField::PickerHandler::didSelectRow(platform::PickerView&, int row, int) {
  if (row < 0 || row >= static_cast<int>(items.size())) return;
  if (onItemSelected) onItemSelected(items[row], row);
}

// Only creates the views. The wiring waits for setUp, because shared_from_this works only once a
// shared_ptr owns the box.
LabeledTextField::LabeledTextField()
    : label_(std::make_shared<platform::Label>()),
      textField_(std::make_shared<platform::TextField>()),
      errorLabel_(std::make_shared<platform::Label>()),
      stack_(std::make_shared<platform::StackView>()) {}

std::shared_ptr<LabeledTextField> LabeledTextField::make(
    const std::string& title, const std::string& placeholder, bool isNumberOnly, std::optional<std::size_t> maxLength,
    std::optional<std::vector<std::pair<std::string, std::string>>> items) {
  auto field = std::make_shared<LabeledTextField>();
  field->setUp(title, placeholder, isNumberOnly, maxLength, std::move(items));
  return field;
}

void LabeledTextField::setUp(const std::string& title, const std::string& placeholder, bool isNumberOnly,
                             std::optional<std::size_t> maxLength,
                             std::optional<std::vector<std::pair<std::string, std::string>>> items) {
  setTranslatesAutoresizingMaskIntoConstraints(false);
  // The closures below capture this weak reference. A strong one would form a cycle, box to view
  // to closure and back to the box, and the box would never be freed.
  std::weak_ptr<LabeledTextField> weakSelf = std::static_pointer_cast<LabeledTextField>(shared_from_this());

  stack_->setAxis(platform::LayoutAxis::vertical);
  stack_->setSpacing(2);
  addSubview(stack_);
  pinEdges(stack_, 0, 0, 0, 0);
  stack_->addArrangedSubview(label_);
  stack_->addArrangedSubview(textField_);
  stack_->addArrangedSubview(errorLabel_);
  textField_->heightAnchor().constraintEqualToConstant(44)->setActive(true);
  errorLabel_->heightAnchor().constraintEqualToConstant(16)->setActive(true);

  label_->setNumberOfLines(1);
  label_->setText(title);
  label_->setUserInteractionEnabled(true);
  label_->addGestureRecognizer(std::make_shared<platform::TapGestureRecognizer>([weakSelf](auto&) {
    if (auto self = weakSelf.lock()) self->onLabelDidTap();
  }));

  textField_->setAutocorrectionType(platform::AutocorrectionType::no);
  textField_->setAutocapitalizationType(platform::AutocapitalizationType::none);
  textField_->setBorderStyle(platform::TextBorderStyle::roundedRect);
  textField_->layer().borderWidth = 1;
  textField_->layer().cornerRadius = 4;
  textField_->setPlaceholder(placeholder);
  textField_->setAccessibilityCaption(label_);
  textField_->addTarget(platform::ControlEvent::editingChanged, [weakSelf](platform::Control&) {
    if (auto self = weakSelf.lock()) self->onTextFieldDidEdit();
  });

  // Picker mode returns early, so textHandler_ stays null, and isNumberOnly, maxLength and
  // onLostFocus play no part. The other methods test textHandler_ for null for this reason.
  if (items) {
    auto picker = std::make_shared<platform::PickerView>();
    auto handler = std::make_shared<PickerHandler>();
    for (const auto& item : *items) handler->items.push_back(item.first);
    // The handler gets only the shown texts. The closure keeps its own copy of the pairs, in the
    // same order, so the row number finds the key: for the pairs (A, a) and (B, b), row 1 shows B
    // and sets selectedKey to b.
    auto keys = *items;
    handler->onItemSelected = [weakSelf, keys](const std::string& text, int row) {
      auto self = weakSelf.lock();
      if (!self) return;
      self->textField_->setText(text);
      if (row >= 0 && row < static_cast<int>(keys.size())) self->selectedKey = keys[row].second;
    };
    picker->setDataSource(handler);
    picker->setDelegate(handler);
    textField_->setInputView(picker);
    // The same handler is also the text box's delegate, and its shouldChange refuses every typed
    // change, so the text comes from the chosen row.
    textField_->setDelegate(handler);
    pickerHandler_ = std::move(handler);
    return;
  }

  auto handler = std::make_shared<TextHandler>();
  handler->isNumberOnly = isNumberOnly;
  handler->maxLength = maxLength;
  if (isNumberOnly) textField_->setKeyboardType(platform::KeyboardType::numberPad);
  // Only the end of editing is reported from here. Changes while typing arrive through the
  // editingChanged target above.
  handler->onLostFocus = [weakSelf] {
    auto self = weakSelf.lock();
    if (self && self->onInputUpdated) self->onInputUpdated(false);
  };
  setTextHandler(std::move(handler));
}

// Replaces the whole handler. The limit, digit flag and onLostFocus of the previous one are not
// carried over, so a new handler must arrive fully set up. The delegate is set from the member
// because the parameter is empty after the move.
void LabeledTextField::setTextHandler(std::shared_ptr<BaseTextHandler> handler) {
  textHandler_ = std::move(handler);
  textField_->setDelegate(textHandler_);
}

void LabeledTextField::setError(std::optional<std::string> error) {
  error_ = std::move(error);
  updateErrorState();
}

void LabeledTextField::setMaxLength(std::optional<std::size_t> maxLength) {
  maxLength_ = maxLength;
  // The limit takes effect from the next change on; text already in the box is not shortened.
  if (textHandler_) textHandler_->maxLength = maxLength;
}

// Sends the text through the delegate as a replacement of everything in the box: for "1234" the
// range is start 0, length 4. The delegate's answer is ignored, so the text changes only if the
// handler writes it itself. In picker mode the delegate refuses and the box stays as it is.
void LabeledTextField::setText(const std::optional<std::string>& text) {
  if (!text || text->empty()) return;
  // Raised again after the call. A handler that reports its own changes can read the flag to tell
  // filling from code apart from typing.
  if (textHandler_) textHandler_->shouldNotify = false;
  if (auto delegate = textField_->delegate()) {
    delegate->shouldChange(*textField_, {0, utf8::length(textField_->text())}, *text);
  }
  if (textHandler_) textHandler_->shouldNotify = true;
}

std::shared_ptr<LabeledTextField> LabeledTextField::applyCustomization(
    std::shared_ptr<PeloraFieldCustomization> customization) {
  customization_ = std::move(customization);
  auto resources = kitResources();
  // The raw pointer stays valid because customization_ holds the object. Each part may be null on
  // its own and then falls back to the kit's default for that part alone.
  const PeloraFieldCustomization* c = customization_.get();
  auto labelStyle = c ? c->labelCustomization() : nullptr;
  auto boxStyle = c ? c->textBoxCustomization() : nullptr;
  auto placeholderStyle = c ? c->placeholderCustomization() : nullptr;
  auto errorStyle = c ? c->errorLabelCustomization() : nullptr;

  label_->setTextColor(labelStyle ? std::optional<Color>(labelStyle->textColor())
                                  : resources.color("Checkout/LightGrey"));
  label_->setFont(labelStyle ? labelStyle->textFont() : Font::system(14));
  textField_->setBackgroundColor(boxStyle ? std::optional<Color>(boxStyle->backgroundColor())
                                          : resources.color("Checkout/FieldWhite"));
  textField_->setTextColor(boxStyle ? std::optional<Color>(boxStyle->textColor()) : resources.color("Checkout/Grey"));
  // Without a box style the font is left as it was; the other parts have a default font.
  if (boxStyle) textField_->setFont(boxStyle->textFont());
  Color placeholderColor =
      placeholderStyle ? placeholderStyle->textColor() : resources.color("Checkout/LightGrey").value_or(Color::black());
  // The placeholder's text is read back from the box and set again with its colour, so it must
  // have been set before, as setUp does.
  textField_->setAttributedPlaceholder(
      platform::AttributedText{textField_->placeholder().value_or(""), placeholderColor, std::nullopt});
  errorLabel_->setTextColor(errorStyle ? std::optional<Color>(errorStyle->textColor())
                                       : resources.color("Checkout/Red"));
  errorLabel_->setFont(errorStyle ? errorStyle->textFont() : Font::system(12));

  // Restyling also drops the current error. The border is worked out last, since updateErrorState
  // reads the text colours that were set on the two labels above.
  error_.reset();
  updateErrorState();
  return std::static_pointer_cast<LabeledTextField>(shared_from_this());
}

void LabeledTextField::updateErrorState() {
  errorLabel_->setText(error_);
  textField_->setAccessibilityError(error_ && !error_->empty() ? error_ : std::nullopt);
  // An empty error string counts as no error for both the border and the accessibility error.
  if (error_ && !error_->empty()) {
    textField_->layer().borderColor = errorLabel_->textColor();
  } else if (customization_ && customization_->textBoxCustomization()) {
    textField_->layer().borderColor = customization_->textBoxCustomization()->borderColor();
  } else {
    textField_->layer().borderColor = label_->textColor();
  }
}

void LabeledTextField::onLabelDidTap() { textField_->becomeFirstResponder(); }

void LabeledTextField::onTextFieldDidEdit() {
  // The error is cleared before the callback runs, so an error that the owner sets in the callback
  // stays visible.
  setError(std::nullopt);
  if (onInputUpdated) onInputUpdated(true);
}

}  // namespace pelora
