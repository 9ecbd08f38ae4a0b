// The expiry box: at most four digits shown as month "/" year ("5" shows "05/", "12" shows "12/"). Its handler
// rewrites the text itself and reports each change at once. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"

namespace pelora {

class ExpiryDateTextField : public LabeledTextField {
 public:
  class TextHandler : public BaseTextHandler {
   public:
    TextHandler() { isNumberOnly = true; }
    std::size_t requiredLength = 4;
    std::function<void()> onInputUpdated;

    // Applies the change itself (applyDigitEdit, month "/" year) and always refuses the platform's own change.
    // Deleting the "/" takes the month's last digit too.
    bool shouldChange(platform::TextField& field, platform::TextRange range, const std::string& replacement) override;
  };

  static std::shared_ptr<ExpiryDateTextField> make(const std::string& title, const std::string& placeholder);
};

}  // namespace pelora
