/*
 * Stores button content per control state and mirrors the current title and image into a label and
 * an image view that are its subviews. Title and image setters and state changes end in a refresh,
 * which copies the current values into those parts; colours and background images are looked up
 * when asked for.
 */
#include "platform/ui/Button.h"

namespace pelora::platform {

template <typename T>
std::optional<T> Button::lookup(const std::map<ControlState, T>& values, ControlState state) {
  // With only a normal title set, asking for the disabled one gives the normal one; with neither
  // set the result is empty.
  auto it = values.find(state);
  if (it == values.end()) it = values.find(ControlState::normal);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

Button::Button(ButtonType type)
    : type_(type), titleLabel_(std::make_shared<Label>()), imageView_(std::make_shared<ImageView>()) {
  titleLabel_->setFont(Font::system(Font::systemFontSize() - 2));
}

std::shared_ptr<Button> Button::make(ButtonType type) {
  auto b = std::make_shared<Button>(type);
  // Has to follow construction: weak_from_this is still empty inside the constructor, so the parts
  // can't be attached there.
  b->attachParts();
  return b;
}

template <typename T>
static void store(std::map<ControlState, T>& values, std::optional<T> value, ControlState state) {
  // No value removes the entry instead of storing an empty one, which lets the state fall back to
  // normal again.
  if (value)
    values.insert_or_assign(state, std::move(*value));
  else
    values.erase(state);
}

void Button::setTitle(std::optional<std::string> title, ControlState state) {
  store(titles_, std::move(title), state);
  refresh();
}
std::optional<std::string> Button::title(ControlState state) const { return lookup(titles_, state); }

void Button::setTitleColor(std::optional<Color> color, ControlState state) {
  store(titleColors_, std::move(color), state);
}
std::optional<Color> Button::titleColor(ControlState state) const { return lookup(titleColors_, state); }

void Button::setImage(std::optional<Image> image, ControlState state) {
  store(images_, std::move(image), state);
  refresh();
}
std::optional<Image> Button::image(ControlState state) const { return lookup(images_, state); }

void Button::setBackgroundImage(std::optional<Image> image, ControlState state) {
  store(backgroundImages_, std::move(image), state);
}
std::optional<Image> Button::backgroundImage(ControlState state) const { return lookup(backgroundImages_, state); }

Color Button::currentTitleColor() const {
  if (auto c = titleColor(state())) return *c;
  if (titleLabel_->textColor()) return *titleLabel_->textColor();
  return type_ == ButtonType::custom ? Color::white() : Color(0, 122 / 255.0, 1);
}

void Button::setEnabled(bool enabled) {
  Control::setEnabled(enabled);
  // The state may have changed with the flag, and with it the title and image to show.
  refresh();
}

void Button::setTextLabel(const std::shared_ptr<Label>& label) {
  // The previous label is unlinked first, so it doesn't go on naming this button; setting the same
  // label again skips that.
  if (auto old = textLabel_.lock(); old && old != label) old->setLabelledControl({});
  textLabel_ = label;
  if (label) label->setLabelledControl(weak_from_this());
  setNeedsDisplay();
}

void Button::setSelected(bool selected) {
  Control::setSelected(selected);
  refresh();
}

void Button::attachParts() const {
  // Getters and refreshes call this repeatedly, so it stops once the parts are attached, or while
  // no shared_ptr owns the button.
  if (titleLabel_->superview() || weak_from_this().expired()) return;
  auto self = const_cast<Button*>(this);
  self->addSubview(imageView_);
  self->addSubview(titleLabel_);
}

void Button::refresh() {
  attachParts();
  titleLabel_->setText(currentTitle());
  imageView_->setImage(currentImage());
  setNeedsDisplay();
}

}  // namespace pelora::platform
