/*
 * Regroups the digits of a card field at each edit and keeps the caret beside the same digit. The
 * text handler passes an edit to applyDigitEdit, which writes the grouped text into the field
 * itself; the handler then answers false so that the field does not apply the edit a second time.
 * The owner is told afterwards through the main queue, and setIcon shows a picture at the field's
 * right side.
 */
#include "PeloraLinquoSDK/payment-ui/CreditCardTextField.h"

#include "PeloraLinquoSDK/payment-ui/CardTextFormatting.h"
#include "PeloraLinquoSDK/payment-ui/TextGrouping.h"
#include "PeloraLinquoSDK/records/ViewPinning.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Utf8.h"

namespace pelora {

namespace utf8 = platform::utf8;

// Finds the position just behind the given digit, counted in code points. In "1234 9" the fifth
// digit gives 6, and the fourth gives 4, in front of the space. With fewer digits than asked for,
// the result is the end of the text.
std::size_t caretAfterDigits(std::string_view formatted, std::size_t digitCount) {
  if (digitCount == 0) return 0;
  std::size_t position = 0;
  std::size_t seen = 0;
  // Digits are ASCII, so byte positions of digits are counted per code point by skipping continuation bytes.
  for (char c : formatted) {
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
    ++position;
    if (isAsciiDigit(c) && ++seen == digitCount) return position;
  }
  return position;
}

// Returns true when the field was rewritten and false when the edit was refused, in which case the
// field is unchanged. The range must lie within the current text; TextHandler checks this
// beforehand.
bool applyDigitEdit(platform::TextField& field, platform::TextRange range, const std::string& replacement,
                    const DigitGroups& groups) {
  // Card data: the proposed text, its digits and the grouped result all live in wiping memory.
  const std::string_view current = field.text();  // read before setText below changes the field
  // Measured now because reachedEnd needs the old length after setText has replaced the text.
  std::size_t count = utf8::length(current);
  std::size_t caretInNewText;
  platform::TextRange replaced = range;
  std::string_view inserted = replacement;
  bool deletesSeparator = replacement.empty() && range.length > 0 &&
                          utf8::substring(current, {range.location, 1}) == utf8::substring(groups.separator, {0, 1});
  if (deletesSeparator) {
    // Takes the digit in front along with the separator, since regrouping would put a lone deleted
    // separator straight back. Deleting the space of "1234 5", range {4, 1}, gives from = 3 and
    // replaced = {3, 2}; what is left is "1235" with the caret at 3.
    std::size_t from = range.location > 0 ? range.location - 1 : range.location;
    replaced = {from, range.location + 1 - from};
    inserted = {};
    caretInNewText = from;
  } else {
    if (!isAsciiDigits(replacement)) return false;
    caretInNewText = range.location + utf8::length(replacement);
  }
  SecretText newText(current);
  // Field ranges count code points while SecretText is edited by bytes, so both ends are
  // converted.
  const std::size_t fromByte = utf8::byteOffset(current, replaced.location);
  newText.replace(fromByte, utf8::byteOffset(current, replaced.end()) - fromByte, inserted);
  const SecretText digits = secretDigits(newText.view());
  // Too many digits refuse the whole edit rather than cutting it; nothing has been written to the
  // field yet.
  if (digits.size() > groups.maxDigits) return false;
  // Digits, unlike positions, survive regrouping. Inserting 9 at position 4 of "1234 5678" gives
  // "12349 5678" with five digits before the caret; the text becomes "1234 9567 8" and the caret
  // goes to 6.
  std::size_t digitsBeforeCaret =
      digitCount(newText.view().substr(0, utf8::byteOffset(newText.view(), caretInNewText)));

  SecretText formatted;
  if (groups.groupOverride || groups.trailingSeparator) {
    // The expiry's rules work on plain strings: its working copies are wiped.
    std::string plainDigits(digits.view());
    std::string text = formatInGroups(plainDigits, groups.separator, groups.groupSize, groups.maxDigits,
                                      groups.trailingSeparator, groups.groupOverride);
    formatted.assign(text);
    wipeString(plainDigits);
    wipeString(text);
  } else {
    formatted = secretGroups(digits.view(), groups.separator, groups.groupSize);
  }
  field.setText(formatted.view());
  // An edit that reached the old end puts the caret at the new end, behind a trailing separator
  // where caretAfterDigits would stop in front of it.
  bool reachedEnd = range.end() >= count;
  field.setCaretPosition(reachedEnd ? utf8::length(formatted.view())
                                    : caretAfterDigits(formatted.view(), digitsBeforeCaret));
  return true;
}

bool CreditCardTextField::TextHandler::shouldChange(platform::TextField& field, platform::TextRange range,
                                                    const std::string& replacement) {
  // A range that does not fit the current text is left to the field itself, as applyDigitEdit
  // cannot work with it.
  if (range.end() > utf8::length(field.text())) return true;
  // With no trailing separator and no group override, the card number takes the secretGroups path
  // and no plain string copies are made there. A refused edit also answers false, so the field
  // keeps its text.
  if (!applyDigitEdit(field, range, replacement, {separator, 4, maxCardNumberLength, false, nullptr})) return false;
  if (shouldNotify) {
    // Reported after the current event, so the owner reads the finished text.
    std::weak_ptr<BaseTextHandler> weakSelf = weak_from_this();
    platform::MainQueue::shared().post([weakSelf] {
      // The handler may be gone by the time this runs; the cast of an empty pointer stays empty
      // and the check below skips the call.
      auto self = std::static_pointer_cast<TextHandler>(weakSelf.lock());
      if (self && self->onInputUpdated) self->onInputUpdated();
    });
  }
  return false;
}

std::shared_ptr<CreditCardTextField> CreditCardTextField::make(const std::string& title,
                                                               const std::string& placeholder) {
  return makeFormattingField<CreditCardTextField>(title, placeholder);
}

void CreditCardTextField::setIcon(std::optional<platform::Image> icon) {
  icon_ = std::move(icon);
  if (!icon_) {
    textField()->setRightView(nullptr);
    return;
  }
  // A fresh container is built for each icon and takes the place of the former right view.
  auto container = platform::View::make();
  container->setTranslatesAutoresizingMaskIntoConstraints(false);
  auto imageView = std::make_shared<platform::ImageView>(icon_);
  container->addSubview(imageView);
  pinEdges(imageView, 0, 0, 0, 10);
  imageView->widthAnchor().constraintEqualToConstant(32)->setActive(true);
  imageView->heightAnchor().constraintEqualToConstant(32)->setActive(true);
  imageView->setContentMode(platform::ContentMode::scaleAspectFit);
  textField()->setRightView(container);
  textField()->setRightViewMode(platform::ViewMode::always);
}

}  // namespace pelora
