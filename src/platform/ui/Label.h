// A text label.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace pelora::platform {

enum class TextAlignment { natural, left, center, right, justified };

class Label : public View {
 public:
  ViewKind kind() const override { return ViewKind::label; }
  Label() = default;
  explicit Label(std::string text) : text_(std::move(text)) {}

  // Absent and empty stay apart, as the platform keeps them.
  const std::optional<std::string>& text() const { return text_; }
  void setText(std::optional<std::string> text) {
    text_ = std::move(text);
    setNeedsDisplay();
  }
  // The text, or "" when absent.
  std::string textOrEmpty() const { return text_.value_or(std::string()); }

  const Font& font() const { return font_; }
  void setFont(const Font& font) {
    font_ = font;
    setNeedsDisplay();
  }
  // Absent: the platform's default text colour (black).
  const std::optional<Color>& textColor() const { return textColor_; }
  void setTextColor(std::optional<Color> color) {
    textColor_ = std::move(color);
    setNeedsDisplay();
  }
  Color effectiveTextColor() const { return textColor_.value_or(Color::black()); }
  int numberOfLines() const { return numberOfLines_; }  // 0: unlimited
  void setNumberOfLines(int lines) {
    numberOfLines_ = lines;
    setNeedsDisplay();
  }
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
  }
  // The control this label names (set through Button::setTextLabel): a display may draw the text as that control's
  // own label, so a click on the text is a click on the control.
  std::shared_ptr<View> labelledControl() const { return labelledControl_.lock(); }
  void setLabelledControl(std::weak_ptr<View> control) {
    labelledControl_ = std::move(control);
    setNeedsDisplay();
  }

 private:
  std::optional<std::string> text_;
  Font font_ = Font::defaultLabelFont();
  std::optional<Color> textColor_;
  int numberOfLines_ = 1;
  TextAlignment alignment_ = TextAlignment::natural;
  std::weak_ptr<View> labelledControl_;
};

}  // namespace pelora::platform
