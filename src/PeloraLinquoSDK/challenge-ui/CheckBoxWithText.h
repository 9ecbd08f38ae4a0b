// One selectable line of a select challenge: a check box or radio button followed by its label. The box reports
// taps to its delegate with the line's index. Main thread only, like every view.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/StackView.h"

namespace pelora {

enum class CheckBoxType { checkbox, radio };

class CheckBoxWithTextDelegate {
 public:
  virtual ~CheckBoxWithTextDelegate() = default;
  virtual void checkBoxDidTap(int index) = 0;
};

class CheckBoxWithText : public platform::StackView {
 public:
  class CheckBox : public platform::Button {
   public:
    CheckBox(CheckBoxType type, std::optional<int> index, std::weak_ptr<CheckBoxWithTextDelegate> delegate);
    // Registers the tap handler; call once the box is shared-managed (the line does).
    void setup();

    CheckBoxType type() const { return type_; }
    std::optional<int> index() const { return index_; }
    bool isChecked() const { return isChecked_; }
    // Shows the picture of the new state too.
    void setChecked(bool checked);
    // The tap handler: a radio button becomes checked, a check box toggles; then the delegate hears the index.
    void buttonClicked();

   private:
    std::weak_ptr<CheckBoxWithTextDelegate> delegate_;
    CheckBoxType type_;
    std::optional<int> index_;
    bool isChecked_ = false;
  };

  // Builds the line (call setup() once it is shared-managed; make() does both).
  CheckBoxWithText(CheckBoxType type, std::optional<int> index, std::optional<std::string> text,
                   std::weak_ptr<CheckBoxWithTextDelegate> delegate);
  static std::shared_ptr<CheckBoxWithText> make(CheckBoxType type, std::optional<int> index,
                                                std::optional<std::string> text,
                                                std::weak_ptr<CheckBoxWithTextDelegate> delegate);
  void setup();

  const std::shared_ptr<CheckBox>& checkbox() const { return checkbox_; }
  const std::shared_ptr<platform::Label>& label() const { return label_; }
  CheckBoxType type() const { return type_; }
  std::optional<int> index() const { return index_; }
  const std::optional<std::string>& text() const { return text_; }

 private:
  std::weak_ptr<CheckBoxWithTextDelegate> delegate_;
  std::shared_ptr<CheckBox> checkbox_;
  std::shared_ptr<platform::Label> label_;
  CheckBoxType type_;
  std::optional<int> index_;
  std::optional<std::string> text_;
};

}  // namespace pelora
