/*
 * Formats the expiry box as the user types, by handing each edit to the shared digit-group rule
 * and then notifying the listener.
 */
#include "PeloraLinquoSDK/payment-ui/ExpiryDateTextField.h"

#include "PeloraLinquoSDK/payment-ui/CardTextFormatting.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardTextField.h"
#include "PeloraLinquoSDK/payment-ui/TextGrouping.h"
#include "platform/ui/Utf8.h"

namespace pelora {

namespace utf8 = platform::utf8;

bool ExpiryDateTextField::TextHandler::shouldChange(platform::TextField& field, platform::TextRange range,
                                                    const std::string& replacement) {
  // applyDigitEdit needs a range within the text, so a range past the end is left to the platform.
  if (range.end() > utf8::length(field.text())) return true;
  if (!applyDigitEdit(field, range, replacement, {"/", 2, requiredLength, true, expiryFirstGroupOverride})) {
    return false;
  }
  // Reached only after an accepted edit, so the listener already finds the new text in the box.
  if (shouldNotify && onInputUpdated) onInputUpdated();
  return false;
}

std::shared_ptr<ExpiryDateTextField> ExpiryDateTextField::make(const std::string& title,
                                                               const std::string& placeholder) {
  return makeFormattingField<ExpiryDateTextField>(title, placeholder);
}

}  // namespace pelora
