/*
 * Carries out edits, selection changes and focus callbacks for a one-line text field. User edits
 * from insertText and deleteBackward meet in applyEdit, which asks the delegate, rewrites the
 * stored text, moves the caret and then sends editingChanged. setText skips the delegate and sends
 * no event. Selections count code points while the text is stored as bytes, so applyEdit converts
 * between the two.
 */
#include "platform/ui/TextField.h"

#include <algorithm>

namespace pelora::platform {

void TextField::setText(std::optional<std::string_view> text) {
  text_.assign(text.value_or(std::string_view()));
  selection_ = {utf8::length(text_.view()), 0};
  setNeedsDisplay();
}

std::optional<std::string> TextField::placeholder() const {
  if (!attributedPlaceholder_) return std::nullopt;
  return attributedPlaceholder_->text;
}

void TextField::setPlaceholder(std::optional<std::string> placeholder) {
  if (placeholder)
    attributedPlaceholder_ = AttributedText{std::move(*placeholder), std::nullopt, std::nullopt};
  else
    attributedPlaceholder_.reset();
  setNeedsDisplay();
}

void TextField::setRightView(std::shared_ptr<View> view) {
  // The old view is detached only while it still sits in this field; it may have been moved to
  // another parent since.
  if (rightView_ && rightView_->superview().get() == this) rightView_->removeFromSuperview();
  rightView_ = std::move(view);
  // addSubview needs a shared_ptr owner, since shared_from_this throws without one.
  if (rightView_ && !weak_from_this().expired()) addSubview(rightView_);
}

void TextField::setSelectedRange(TextRange range) {
  size_t count = utf8::length(text_.view());
  // The location is clamped first so that count - location can't wrap below zero. With 5
  // characters, {3, 9} becomes {3, 2} and {9, 1} becomes {5, 0}.
  size_t location = std::min(range.location, count);
  size_t length = std::min(range.length, count - location);
  selection_ = {location, length};
  setNeedsDisplay();
}

bool TextField::applyEdit(TextRange range, const std::string& replacement) {
  auto self = shared_from_this();  // the delegate or a handler may drop the last reference
  if (auto d = delegate(); d && !d->shouldChange(*this, range, replacement)) return false;
  // The delegate may have changed the text itself; keep the range inside what is there now.
  size_t count = utf8::length(text_.view());
  range.location = std::min(range.location, count);
  range.length = std::min(range.length, count - range.location);
  // For "aéb" and range {1, 1}, from is 1 and to is 3, so both bytes of "é" are replaced.
  const size_t from = utf8::byteOffset(text_.view(), range.location);
  const size_t to = utf8::byteOffset(text_.view(), range.end());
  text_.replace(from, to - from, replacement);
  selection_ = {range.location + utf8::length(replacement), 0};
  setSelectedRange(selection_);
  // Sent last, so handlers read the new text and caret.
  sendActions(ControlEvent::editingChanged);
  return true;
}

bool TextField::insertText(const std::string& text) { return applyEdit(selection_, text); }

bool TextField::deleteBackward() {
  TextRange range = selection_;
  if (range.length == 0) {
    // At the start of the text there is nothing to delete, and the delegate isn't asked.
    if (range.location == 0) return false;
    range = {range.location - 1, 1};
  }
  return applyEdit(range, "");
}

bool TextField::pressReturn() {
  auto self = shared_from_this();  // a handler may drop the last reference
  auto d = delegate();
  if (d && !d->shouldReturn(*this)) return false;
  sendActions(ControlEvent::editingDidEndOnExit);
  return true;
}

bool TextField::shouldBecomeFirstResponder() {
  auto d = delegate();
  return !d || d->shouldBeginEditing(*this);
}

void TextField::didBecomeFirstResponder() {
  // Set before the callbacks, so isEditing() is already true inside them.
  editing_ = true;
  if (auto d = delegate()) d->didBeginEditing(*this);
  sendActions(ControlEvent::editingDidBegin);
}

void TextField::didResignFirstResponder() {
  editing_ = false;
  if (auto d = delegate()) d->didEndEditing(*this);
  sendActions(ControlEvent::editingDidEnd);
}

}  // namespace pelora::platform
