// The card-number box: digits only, at most 20, shown in groups of four, with the detected brand's logo at the right
// end. Its handler rewrites the text itself on every keystroke and reports each change on the next main-queue turn.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"
#include "PeloraLinquoSDK/payment-ui/TextGrouping.h"
#include "platform/ui/Image.h"

namespace pelora {

class CreditCardTextField : public LabeledTextField {
 public:
  class TextHandler : public BaseTextHandler {
   public:
    TextHandler() { isNumberOnly = true; }
    std::string separator = " ";
    std::size_t maxCardNumberLength = 20;
    std::function<void()> onInputUpdated;

    // Applies the change itself (applyDigitEdit, groups of four) and always refuses the platform's own change.
    bool shouldChange(platform::TextField& field, platform::TextRange range, const std::string& replacement) override;
  };

  static std::shared_ptr<CreditCardTextField> make(const std::string& title, const std::string& placeholder);

  const std::optional<platform::Image>& icon() const { return icon_; }
  // Shows the image at the right end of the box; none removes it.
  void setIcon(std::optional<platform::Image> icon);

 private:
  std::optional<platform::Image> icon_;
};

// The caret position in `formatted` just after its `digitCount`-th digit (0 when digitCount is 0); the end of the text
// when it has fewer digits.
std::size_t caretAfterDigits(std::string_view formatted, std::size_t digitCount);

// How a formatting box (card number, expiry) shows its digits.
struct DigitGroups {
  std::string separator;
  std::size_t groupSize = 4;
  std::size_t maxDigits = 20;
  bool trailingSeparator = false;
  GroupOverride groupOverride;
};

// The formatting boxes' edit rule: applies the replacement of `range` (within the text) to the box's digits and
// shows them in groups. Refused (false, text untouched) when the replacement is not ASCII digits or the digits would
// exceed the limit. Deleting a separator takes the digit before it too. The caret goes to the new end when the edit
// reached the old end, else just after the digits that stood before the edit point (after the inserted digits; for
// a deletion, after the digits before the deleted one), so digits typed in the middle keep their order and
// backspace keeps deleting leftwards.
bool applyDigitEdit(platform::TextField& field, platform::TextRange range, const std::string& replacement,
                    const DigitGroups& groups);

}  // namespace pelora
