// A button with per-state title, title colour, image and background image, and target-action taps.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace pelora::platform {

class Button : public Control {
 public:
  ViewKind kind() const override { return ViewKind::button; }
  enum class ButtonType { custom, system };

  explicit Button(ButtonType type = ButtonType::custom);
  static std::shared_ptr<Button> make(ButtonType type = ButtonType::custom);

  ButtonType buttonType() const { return type_; }

  // What the button stands for: a push button, or one option of a radio group or a check box (its selected state
  // is the option's checked state).
  enum class Role { push, radio, checkBox };
  Role role() const { return role_; }
  void setRole(Role role) {
    role_ = role;
    setNeedsDisplay();
  }
  // A label elsewhere in the tree that names this button (an option's text beside its box).
  std::shared_ptr<Label> textLabel() const { return textLabel_.lock(); }
  void setTextLabel(const std::shared_ptr<Label>& label);

  // A state without a value of its own shows the normal state's.
  void setTitle(std::optional<std::string> title, ControlState state = ControlState::normal);
  std::optional<std::string> title(ControlState state = ControlState::normal) const;
  void setTitleColor(std::optional<Color> color, ControlState state = ControlState::normal);
  std::optional<Color> titleColor(ControlState state = ControlState::normal) const;
  void setImage(std::optional<Image> image, ControlState state = ControlState::normal);
  std::optional<Image> image(ControlState state = ControlState::normal) const;
  void setBackgroundImage(std::optional<Image> image, ControlState state = ControlState::normal);
  std::optional<Image> backgroundImage(ControlState state = ControlState::normal) const;

  // Values for the current state (selected/disabled/normal).
  std::optional<std::string> currentTitle() const { return title(state()); }
  // The state's title colour; else the title label's own colour; else the type's default (white for custom
  // buttons, blue for system ones).
  Color currentTitleColor() const;
  std::optional<Image> currentImage() const { return image(state()); }
  std::optional<Image> currentBackgroundImage() const { return backgroundImage(state()); }

  // The label showing the title; its font and colour may be set directly. Its text follows the current state.
  std::shared_ptr<Label> titleLabel() const {
    attachParts();
    return titleLabel_;
  }
  std::shared_ptr<ImageView> imageView() const {
    attachParts();
    return imageView_;
  }

  void setEnabled(bool enabled) override;
  void setSelected(bool selected) override;

 private:
  void refresh();
  // Puts the title label and image view into the button's tree (once the button is shared-managed) so finders
  // and visibility checks see them.
  void attachParts() const;
  void didMoveToSuperview() override { attachParts(); }
  template <typename T>
  static std::optional<T> lookup(const std::map<ControlState, T>& values, ControlState state);

  ButtonType type_;
  Role role_ = Role::push;
  std::weak_ptr<Label> textLabel_;
  std::map<ControlState, std::string> titles_;
  std::map<ControlState, Color> titleColors_;
  std::map<ControlState, Image> images_;
  std::map<ControlState, Image> backgroundImages_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<ImageView> imageView_;
};

}  // namespace pelora::platform
