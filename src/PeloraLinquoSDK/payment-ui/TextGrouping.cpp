/*
 * Groups typed text for display, picks and regroups card digits in wiping memory, and supplies the
 * form screens with spacers and a search for the focused view. Grouping takes two separate paths:
 * formatInGroups counts code points, returns a plain string and lets a GroupOverride such as
 * expiryFirstGroupOverride take over, while secretDigits and secretGroups work on ASCII bytes and
 * return SecretText. The functions keep no state between calls.
 */
#include "PeloraLinquoSDK/payment-ui/TextGrouping.h"

#include "platform/ui/Utf8.h"

namespace pelora {

std::string formatInGroups(const std::string& text, const std::string& separator, std::size_t groupSize,
                           std::size_t maxLength, bool trailingSeparator, const GroupOverride& groupOverride) {
  // A size of 0 would divide by zero in the reserve below and leave the loop standing at the same
  // start.
  if (groupSize < 1) groupSize = 1;
  std::size_t count = platform::utf8::length(text);
  std::string result;
  result.reserve(text.size() + text.size() / groupSize * separator.size() + separator.size());
  int number = 1;
  for (std::size_t start = 0; start < count; start += groupSize, ++number) {
    std::size_t from = platform::utf8::byteOffset(text, start);
    std::size_t to = platform::utf8::byteOffset(text, start + groupSize);
    std::string group = text.substr(from, to - from);
    if (groupOverride) {
      // Groups already joined and text still to come are both dropped: with
      // expiryFirstGroupOverride a typed "5" comes back as "05/".
      if (auto replacement = groupOverride(group, number)) return *replacement;
    }
    if (start > 0) result += separator;
    result += group;
  }
  // With groups of 2, "/" and a maxLength of 4, "12" becomes "12/", but "1234" stays "12/34"
  // because its count has reached the maximum.
  if (trailingSeparator && count > 0 && count % groupSize == 0 && count < maxLength) result += separator;
  return result;
}

SecretText secretDigits(std::string_view text) {
  SecretText digits;
  std::size_t from = 0;
  // Runs of digits are appended whole, so the text is rewritten once per run, not once per digit.
  while (from < text.size()) {
    while (from < text.size() && (text[from] < '0' || text[from] > '9')) ++from;
    std::size_t to = from;
    while (to < text.size() && text[to] >= '0' && text[to] <= '9') ++to;
    // After trailing non-digits the run is empty, with both offsets at the end of the text.
    if (to > from) digits.append(text.substr(from, to - from));
    from = to;
  }
  return digits;
}

std::size_t digitCount(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += (c >= '0' && c <= '9') ? 1 : 0;
  return count;
}

SecretText secretGroups(std::string_view digits, std::string_view separator, std::size_t groupSize) {
  if (groupSize < 1) groupSize = 1;
  SecretBytes out;
  // Reserves at least as many separators as are inserted (16 digits in fours: room for 5, 3 used),
  // so the buffer isn't reallocated while it holds digits.
  out.reserve(digits.size() + (digits.size() / groupSize + 1) * separator.size());
  for (std::size_t start = 0; start < digits.size(); start += groupSize) {
    if (start > 0) out.insert(out.end(), separator.begin(), separator.end());
    const std::string_view group = digits.substr(start, groupSize);
    out.insert(out.end(), group.begin(), group.end());
  }
  return SecretText(std::move(out));
}

std::optional<std::string> expiryFirstGroupOverride(const std::string& group, int number) {
  if (number != 1 || group.empty()) return std::nullopt;
  char first = group[0];
  if (first == '0' || first == '1') return std::nullopt;
  // Cut as a character, not as the byte tested above, so a multi-byte first character isn't split.
  std::string character = platform::utf8::substring(group, {0, 1});
  return "0" + character + "/";
}

std::shared_ptr<platform::View> findFirstResponder(const std::shared_ptr<platform::View>& view) {
  if (!view) return nullptr;
  if (view->isFirstResponder()) return view;
  for (const auto& subview : view->subviews()) {
    if (auto found = findFirstResponder(subview)) return found;
  }
  return nullptr;
}

std::shared_ptr<platform::View> makeFlexibleSpacer() {
  auto spacer = platform::View::make();
  spacer->setTranslatesAutoresizingMaskIntoConstraints(false);
  for (auto axis : {platform::LayoutAxis::horizontal, platform::LayoutAxis::vertical}) {
    spacer->setContentHuggingPriority(platform::LayoutPriority::defaultLow, axis);
    spacer->setContentCompressionResistancePriority(platform::LayoutPriority::defaultLow, axis);
  }
  spacer->heightAnchor().constraintEqualToConstant(1)->setActive(true);
  return spacer;
}

std::shared_ptr<platform::View> makeFixedSpacer(double height) {
  auto spacer = platform::View::make();
  spacer->setTranslatesAutoresizingMaskIntoConstraints(false);
  spacer->setContentHuggingPriority(platform::LayoutPriority::defaultHigh, platform::LayoutAxis::vertical);
  spacer->setContentCompressionResistancePriority(platform::LayoutPriority::defaultHigh,
                                                  platform::LayoutAxis::vertical);
  spacer->heightAnchor().constraintEqualToConstant(height)->setActive(true);
  return spacer;
}

}  // namespace pelora
