// The card-number box: digits only, at most 20, shown in groups of four, with the detected brand's logo at the right
// end. Its handler rewrites the text itself on every keystroke and reports each change on the next main-queue turn.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"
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

    // Formats the proposed text itself and always refuses the platform's own change. Deleting a separator takes the
    // digit before it too. The caret stays after the same digits it followed (so digits typed in the middle keep
    // their order) and never leaves the text.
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
std::size_t caretAfterDigits(const std::string& formatted, std::size_t digitCount);

// Where a formatting box puts the caret once it has rewritten its text to `formatted`: at the new end when the edit
// reached the old text's end, else just after the `digitsBefore` digits that stood before the edit point (after the
// inserted digits; for a deletion, after the digits before the deleted one).
std::size_t caretAfterEdit(const std::string& formatted, std::size_t digitsBefore, bool reachedEnd);

}  // namespace pelora
