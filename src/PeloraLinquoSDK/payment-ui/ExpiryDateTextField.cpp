#include "PeloraLinquoSDK/payment-ui/ExpiryDateTextField.h"

#include "PeloraLinquoSDK/payment-ui/CardTextFormatting.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardTextField.h"
#include "PeloraLinquoSDK/payment-ui/TextGrouping.h"
#include "platform/ui/Utf8.h"

namespace pelora {

namespace utf8 = platform::utf8;

bool ExpiryDateTextField::TextHandler::shouldChange(platform::TextField& field, platform::TextRange range,
                                                    const std::string& replacement) {
<<<<<<< HEAD
  // The expiry is card data: every working copy goes through the wipe, whichever way this returns.
  std::string current(field.text()), newText, digits, formatted;
  struct WipeOnExit {
    std::string* texts[4];
    ~WipeOnExit() {
      for (std::string* text : texts) wipeString(*text);
    }
  } wipe{{&current, &newText, &digits, &formatted}};
  std::size_t count = utf8::length(current);
  if (range.end() > count) return true;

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
    if (digitCount(newText) > requiredLength) return false;
    caretInNewText = range.location + utf8::length(replacement);
  }
  digits = onlyDigits(newText);
  std::size_t digitsBeforeCaret =
      digitCount(std::string_view(newText).substr(0, utf8::byteOffset(newText, caretInNewText)));
  formatted = formatInGroups(digits, "/", 2, requiredLength, true, expiryFirstGroupOverride);
  field.setText(formatted);
  field.setCaretPosition(caretAfterEdit(formatted, digitsBeforeCaret, range.end() >= count));

=======
  if (range.end() > utf8::length(field.text())) return true;
  if (!applyDigitEdit(field, range, replacement, {"/", 2, requiredLength, true, expiryFirstGroupOverride})) {
    return false;
  }
>>>>>>> main
  if (shouldNotify && onInputUpdated) onInputUpdated();
  return false;
}

std::shared_ptr<ExpiryDateTextField> ExpiryDateTextField::make(const std::string& title,
                                                               const std::string& placeholder) {
  return makeFormattingField<ExpiryDateTextField>(title, placeholder);
}

}  // namespace pelora
