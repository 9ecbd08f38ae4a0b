// The captioned input box of the card field and of every checkout row: a caption, a one-line text box and an error
// line stacked vertically. What may be typed is decided by a text handler (the box's delegate): a plain handler (free
// text or digits, optional length limit), a picker handler (fixed choices), or one of the formatting handlers of
// CreditCardTextField and ExpiryDateTextField.
//
// Make boxes with make() (the view wires weak references to itself). Main thread only. Only ASCII 0-9 count as digits.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "PeloraLinquoSDK/records/PeloraFieldCustomization.h"
#include "PeloraLinquoSDK/records/TextChecks.h"
#include "platform/ui/Label.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/StackView.h"
#include "platform/ui/TextField.h"

namespace pelora {

// What every text handler offers: whether to report changes, digits only, and a length limit. The formatting
// handlers apply their own limits and ignore isNumberOnly and maxLength.
class BaseTextHandler : public platform::TextFieldDelegate, public std::enable_shared_from_this<BaseTextHandler> {
 public:
  bool shouldNotify = true;
  bool isNumberOnly = false;
  std::optional<std::size_t> maxLength;
  // Called when editing ends.
  std::function<void()> onLostFocus;

  bool shouldReturn(platform::TextField&) override { return true; }
  void didEndEditing(platform::TextField&) override {
    if (onLostFocus) onLostFocus();
  }
};

class LabeledTextField : public platform::View {
 public:
  // Free text, or digits only, with an optional length limit.
  class TextHandler : public BaseTextHandler {
   public:
    bool shouldChange(platform::TextField& field, platform::TextRange range, const std::string& replacement) override;
  };

  // The box as a picker of fixed choices: refuses typing, reports the chosen row.
  class PickerHandler : public platform::TextFieldDelegate,
                        public platform::PickerViewDataSource,
                        public platform::PickerViewDelegate {
   public:
    std::vector<std::string> items;
    std::function<void(const std::string& item, int row)> onItemSelected;

    bool shouldChange(platform::TextField&, platform::TextRange, const std::string&) override { return false; }
    bool shouldReturn(platform::TextField&) override { return true; }
    int numberOfComponents(platform::PickerView&) override { return 1; }
    int numberOfRows(platform::PickerView&, int) override { return static_cast<int>(items.size()); }
    std::optional<std::string> titleForRow(platform::PickerView&, int row, int) override;
    void didSelectRow(platform::PickerView&, int row, int) override;
  };

  // `items`: (shown text, key) pairs; given, the box is a picker, otherwise a text box.
  static std::shared_ptr<LabeledTextField> make(
      const std::string& title, const std::string& placeholder, bool isNumberOnly,
      std::optional<std::size_t> maxLength = std::nullopt,
      std::optional<std::vector<std::pair<std::string, std::string>>> items = std::nullopt);

  const std::shared_ptr<platform::Label>& label() const { return label_; }
  const std::shared_ptr<platform::TextField>& textField() const { return textField_; }
  const std::shared_ptr<platform::Label>& errorLabel() const { return errorLabel_; }

  // True after each change of the text while the user edits, false when editing ends.
  std::function<void(bool hasFocus)> onInputUpdated;

  const std::shared_ptr<PeloraFieldCustomization>& customization() const { return customization_; }
  const std::shared_ptr<PickerHandler>& pickerHandler() const { return pickerHandler_; }
  const std::shared_ptr<BaseTextHandler>& textHandler() const { return textHandler_; }

  const std::optional<std::string>& error() const { return error_; }
  // Shows the error (or none) at once.
  void setError(std::optional<std::string> error);

  // The payment-method field this box fills (set and read by the owner).
  std::optional<std::string> fieldName;
  // In picker mode, the key of the chosen item.
  std::optional<std::string> selectedKey;

  const std::optional<std::size_t>& maxLength() const { return maxLength_; }
  // Also sets the text handler's limit.
  void setMaxLength(std::optional<std::size_t> maxLength);

  // Fills the box from code, as if the whole text were replaced by `text`, without reporting a change. Nothing for
  // none or "". A plain box only asks its handler and keeps its text; the formatting boxes format `text`.
  virtual void setText(const std::optional<std::string>& text);

  // Styles the box from `customization` (or the kit's defaults) and returns the box.
  std::shared_ptr<LabeledTextField> applyCustomization(std::shared_ptr<PeloraFieldCustomization> customization);

  // Shows `error` and colours the box's border: the error colour, else the customization's border colour, else the
  // caption's colour.
  void updateErrorState();

  // Actions: a tap on the caption focuses the box; an editing change clears the error and reports true.
  void onLabelDidTap();
  void onTextFieldDidEdit();

  LabeledTextField();

 protected:
  // The layout and the handler; subclasses call it first, then replace the handler.
  void setUp(const std::string& title, const std::string& placeholder, bool isNumberOnly,
             std::optional<std::size_t> maxLength,
             std::optional<std::vector<std::pair<std::string, std::string>>> items);
  void setTextHandler(std::shared_ptr<BaseTextHandler> handler);

  // A digit box with its own formatting handler (`Field::TextHandler`): a number pad; the handler's changes report
  // true, the end of editing false.
  template <class Field>
  static std::shared_ptr<Field> makeFormattingField(const std::string& title, const std::string& placeholder) {
    auto field = std::make_shared<Field>();
    LabeledTextField& box = *field;
    box.setUp(title, placeholder, false, std::nullopt, std::nullopt);
    std::weak_ptr<LabeledTextField> weakField = field;
    auto handler = std::make_shared<typename Field::TextHandler>();
    handler->onInputUpdated = [weakField] {
      auto self = weakField.lock();
      if (self && self->onInputUpdated) self->onInputUpdated(true);
    };
    handler->onLostFocus = [weakField] {
      auto self = weakField.lock();
      if (self && self->onInputUpdated) self->onInputUpdated(false);
    };
    box.textField()->setKeyboardType(platform::KeyboardType::numberPad);
    box.setTextHandler(std::move(handler));
    return field;
  }

 private:
  std::shared_ptr<platform::Label> label_;
  std::shared_ptr<platform::TextField> textField_;
  std::shared_ptr<platform::Label> errorLabel_;
  std::shared_ptr<platform::StackView> stack_;
  std::shared_ptr<PeloraFieldCustomization> customization_;
  std::shared_ptr<PickerHandler> pickerHandler_;
  std::shared_ptr<BaseTextHandler> textHandler_;
  std::optional<std::string> error_;
  std::optional<std::size_t> maxLength_;
};

// Two boxes on one row (the expiry date and the CVV), equally wide and 4 points apart.
std::shared_ptr<platform::StackView> sideBySide(const std::shared_ptr<LabeledTextField>& left,
                                                const std::shared_ptr<LabeledTextField>& right);

}  // namespace pelora
