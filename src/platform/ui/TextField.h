// A one-line text field with a delegate, a caret measured in characters (code points) and editing events.
//
// What is typed may be a card number or a one-time code: the text lives in wiping memory (SecretText), every edit
// and every setText releases the old text through the wipe, and text() is a view, never a copy.
//
// The text is never absent (setting none gives ""). Setting the text from code fires no event and puts the caret at
// the end; user editing (insertText, deleteBackward, paste — what the test driver calls) asks the delegate's
// shouldChange with the selection as range, applies the change when allowed, moves the caret after the inserted text
// and fires editingChanged.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "PeloraLinquoSDK/jose/SecretText.h"
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Utf8.h"

namespace pelora::platform {

class TextField;

class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual bool shouldBeginEditing(TextField&) { return true; }
  virtual void didBeginEditing(TextField&) {}
  // `range` is in characters of the current text; `replacement` is the typed or pasted text ("" for a deletion).
  virtual bool shouldChange(TextField&, TextRange range, const std::string& replacement) { return true; }
  virtual bool shouldReturn(TextField&) { return true; }
  virtual void didEndEditing(TextField&) {}
};

// Text with one colour and font, as placeholders use it.
struct AttributedText {
  std::string text;
  std::optional<Color> foregroundColor;
  std::optional<Font> font;
  friend bool operator==(const AttributedText&, const AttributedText&) = default;
};

enum class KeyboardType { defaultType, asciiCapable, numberPad, decimalPad, phonePad, emailAddress };
enum class TextBorderStyle { none, line, bezel, roundedRect };
enum class AutocorrectionType { defaultType, no, yes };
enum class AutocapitalizationType { none, words, sentences, allCharacters };
enum class ViewMode { never, whileEditing, unlessEditing, always };

class TextField : public Control {
 public:
  ViewKind kind() const override { return ViewKind::textField; }
  TextField() = default;

  // Valid until the next change of the text.
  std::string_view text() const { return text_.view(); }
  const SecretText& secretText() const { return text_; }
  void setText(std::optional<std::string_view> text);

  // Setting a plain placeholder drops the attributed one's colour, and the other way round.
  std::optional<std::string> placeholder() const;
  void setPlaceholder(std::optional<std::string> placeholder);
  const std::optional<AttributedText>& attributedPlaceholder() const { return attributedPlaceholder_; }
  void setAttributedPlaceholder(std::optional<AttributedText> placeholder) {
    attributedPlaceholder_ = std::move(placeholder);
    setNeedsDisplay();
  }

  const Font& font() const { return font_; }
  void setFont(const Font& font) {
    font_ = font;
    setNeedsDisplay();
  }
  const std::optional<Color>& textColor() const { return textColor_; }
  void setTextColor(std::optional<Color> color) {
    textColor_ = std::move(color);
    setNeedsDisplay();
  }
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
  }
  TextBorderStyle borderStyle() const { return borderStyle_; }
  void setBorderStyle(TextBorderStyle style) {
    borderStyle_ = style;
    setNeedsDisplay();
  }
  KeyboardType keyboardType() const { return keyboardType_; }
  void setKeyboardType(KeyboardType type) { keyboardType_ = type; }
  AutocorrectionType autocorrectionType() const { return autocorrection_; }
  void setAutocorrectionType(AutocorrectionType type) { autocorrection_ = type; }
  AutocapitalizationType autocapitalizationType() const { return autocapitalization_; }
  void setAutocapitalizationType(AutocapitalizationType type) { autocapitalization_ = type; }
  bool isSecureTextEntry() const { return secure_; }
  void setSecureTextEntry(bool secure) {
    secure_ = secure;
    setNeedsDisplay();
  }

  // A view shown instead of the keyboard (for example a picker).
  const std::shared_ptr<View>& inputView() const { return inputView_; }
  void setInputView(std::shared_ptr<View> view) { inputView_ = std::move(view); }
  const std::shared_ptr<View>& rightView() const { return rightView_; }
  void setRightView(std::shared_ptr<View> view);
  ViewMode rightViewMode() const { return rightViewMode_; }
  void setRightViewMode(ViewMode mode) {
    rightViewMode_ = mode;
    setNeedsDisplay();
  }

  std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { delegate_ = std::move(delegate); }

  // The selection in characters; an empty selection is the caret. Always inside the text.
  TextRange selectedRange() const { return selection_; }
  void setSelectedRange(TextRange range);
  size_t caretPosition() const { return selection_.location + selection_.length; }
  void setCaretPosition(size_t position) { setSelectedRange({position, 0}); }

  bool isEditing() const { return editing_; }

  // --- What a user does (the test driver calls these) ---
  // Asks the delegate, then replaces the selection with `text`. Returns whether the change was applied.
  bool insertText(const std::string& text);
  // Deletes the selection, or the character before the caret. False when there was nothing to delete or the
  // delegate refused.
  bool deleteBackward();
  // The return key: asks the delegate's shouldReturn (true without a delegate), then sends editingDidEndOnExit.
  bool pressReturn();

  bool canBecomeFirstResponder() const override { return isEnabled(); }

 protected:
  bool shouldBecomeFirstResponder() override;
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;

 private:
  bool applyEdit(TextRange range, const std::string& replacement);

  SecretText text_;
  std::optional<AttributedText> attributedPlaceholder_;
  Font font_ = Font::defaultTextFieldFont();
  std::optional<Color> textColor_;
  TextAlignment alignment_ = TextAlignment::natural;
  TextBorderStyle borderStyle_ = TextBorderStyle::none;
  KeyboardType keyboardType_ = KeyboardType::defaultType;
  AutocorrectionType autocorrection_ = AutocorrectionType::defaultType;
  AutocapitalizationType autocapitalization_ = AutocapitalizationType::sentences;
  bool secure_ = false;
  std::shared_ptr<View> inputView_;
  std::shared_ptr<View> rightView_;
  ViewMode rightViewMode_ = ViewMode::never;
  std::weak_ptr<TextFieldDelegate> delegate_;
  TextRange selection_;
  bool editing_ = false;
};

}  // namespace pelora::platform
