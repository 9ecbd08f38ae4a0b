#include "PeloraLinquoSDK/payment-ui/ExpiryDateTextField.h"

#include "PeloraLinquoSDK/payment-ui/CardTextFormatting.h"
#include "PeloraLinquoSDK/payment-ui/TextGrouping.h"
#include "platform/ui/Utf8.h"

namespace pelora {

namespace utf8 = platform::utf8;

bool ExpiryDateTextField::TextHandler::shouldChange(platform::TextField& field, platform::TextRange range,
                                                    const std::string& replacement) {
  const std::string current(field.text());
  std::size_t count = utf8::length(current);
  if (range.end() > count) return true;

  platform::TextRange selection = field.selectedRange();
  std::string newText;
  bool deletesSlash = replacement.empty() && range.length > 0 && utf8::substring(current, {range.location, 1}) == "/";
  if (deletesSlash) {
    // The month's last digit goes with the slash.
    std::size_t from = range.location > 0 ? range.location - 1 : range.location;
    newText = utf8::replace(current, {from, range.location + 1 - from}, "");
  } else {
    if (!isAsciiDigits(replacement)) return false;
    newText = utf8::replace(current, range, replacement);
    if (onlyDigits(newText).size() > requiredLength) return false;
  }
  std::string digits = onlyDigits(newText);
  field.setText(formatInGroups(digits, "/", 2, requiredLength, true, expiryFirstGroupOverride));
  // setSelectedRange keeps the caret inside the shorter text.
  if (replacement.empty() && selection.location > 0) field.setCaretPosition(selection.location - 1);

  if (shouldNotify && onInputUpdated) onInputUpdated();
  return false;
}

std::shared_ptr<ExpiryDateTextField> ExpiryDateTextField::make(const std::string& title,
                                                               const std::string& placeholder) {
  return makeFormattingField<ExpiryDateTextField>(title, placeholder);
}

}  // namespace pelora
