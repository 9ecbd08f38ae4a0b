/*
 * Turns typed card text into what the boxes display: anything but digits is dropped, the digits
 * are cut to a limit, and the number and date are then regrouped with separators. It also hands
 * out a kit image as Base64 text.
 */
#include "PeloraLinquoSDK/payment-ui/CardTextFormatting.h"

#include "PeloraLinquoSDK/jose/Base64Url.h"
#include "PeloraLinquoSDK/payment-ui/TextGrouping.h"
#include "PeloraLinquoSDK/records/KitResources.h"
#include "PeloraLinquoSDK/records/TextChecks.h"

namespace pelora {

std::string onlyDigits(const std::string& text) {
  std::string digits;
  digits.reserve(text.size());
  for (char c : text) {
    if (isAsciiDigit(c)) digits.push_back(c);
  }
  return digits;
}

std::string formatAsCreditCardNumber(const std::string& text) {
  std::string rest = text;
  if (!rest.empty() && rest.back() == '\\') rest.pop_back();
  // Separators from an earlier pass are dropped here, so already formatted text can be passed in
  // again.
  std::string digits = onlyDigits(rest).substr(0, 20);
  return formatInGroups(digits, " ", 4, 20, false);
}

std::string formatAsDate(const std::string& text) {
  std::string rest = text;
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::string digits = onlyDigits(rest).substr(0, 4);
  return formatInGroups(digits, "/", 2, 4, false, expiryFirstGroupOverride);
}

std::string formatAsCVV(const std::string& text, std::size_t length) { return onlyDigits(text).substr(0, length); }

std::optional<std::string> asBase64Image(const std::string& name) {
  auto image = kitResources().image(name);
  // Nothing comes back for an unknown name or an image that is not a PNG.
  if (!image || image->format() != "png") return std::nullopt;
  const std::string& data = image->data();
  return Base64::encode(Bytes(data.begin(), data.end()));
}

}  // namespace pelora
