#include "PeloraLinquoSDK/payment-ui/ExpiryDateTextField.h"

#include "PeloraLinquoSDK/payment-ui/CardTextFormatting.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardTextField.h"
#include "PeloraLinquoSDK/payment-ui/TextGrouping.h"
#include "platform/ui/Utf8.h"

namespace pelora {

namespace utf8 = platform::utf8;

bool ExpiryDateTextField::TextHandler::shouldChange(platform::TextField& field, platform::TextRange range,
                                                    const std::string& replacement) {
  const std::string current = field.text();
  std::size_t count = utf8::length(current);
  if (range.end() > count) return true;

  std::string newText;
  std::size_t caretInNewText;
  bool deletesSlash = replacement.empty() && range.length > 0 && utf8::substring(current, {range.location, 1}) == "/";
  if (deletesSlash) {
    // The month's last digit goes with the slash.
    std::size_t from = range.location > 0 ? range.location - 1 : range.location;
    newText = utf8::replace(current, {from, range.location + 1 - from}, "");
    caretInNewText = from;
  } else {
    if (!isAsciiDigits(replacement)) return false;
    newText = utf8::replace(current, range, replacement);
    if (onlyDigits(newText).size() > requiredLength) return false;
    caretInNewText = range.location + utf8::length(replacement);
  }
  std::string digits = onlyDigits(newText);
  std::size_t digitsBeforeCaret = onlyDigits(utf8::substring(newText, {0, caretInNewText})).size();
  std::string formatted = formatInGroups(digits, "/", 2, requiredLength, true, expiryFirstGroupOverride);
  field.setText(formatted);
  field.setCaretPosition(caretAfterEdit(formatted, digitsBeforeCaret, range.end() >= count));

  if (shouldNotify && onInputUpdated) onInputUpdated();
  return false;
}

std::shared_ptr<ExpiryDateTextField> ExpiryDateTextField::make(const std::string& title,
                                                               const std::string& placeholder) {
  return makeFormattingField<ExpiryDateTextField>(title, placeholder);
}

}  // namespace pelora
