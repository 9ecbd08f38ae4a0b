/*
 * Checks the card form, builds the payment request from it and sends it, either for a token or as
 * a payment. While a field has focus just the brand is worked out; the full check runs when focus
 * is lost and again before anything is sent. Its findings are kept in input.parsedInfo, which the
 * sending methods read when they refuse. Bad input is thrown as a PLFailure before a request goes
 * out, whereas answers come back through runOnMain, after the CVV has been wiped.
 */
#include "PeloraLinquoSDK/payment-ui/CreditCardFieldViewModel.h"

#include <cctype>
#include <nlohmann/json.hpp>

#include "PeloraLinquoSDK/flow/PLUIOwner.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/jose/SecretText.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutTransactionDetailsToPLInput.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardUtils.h"
#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"
#include "PeloraLinquoSDK/records/RunOnMain.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Utf8.h"

namespace pelora {
namespace {

using nlohmann::json;

// The first code point of `text`, or -1.
long firstCodePoint(const std::string& text) {
  if (text.empty()) return -1;
  // Bytes past the end read as 0, so a sequence cut short at the end of the text is not read
  // beyond it.
  auto b = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  unsigned c = b(0);
  if (c < 0x80) return c;
  // Two-byte form: C2 B2 gives (2 << 6) | 0x32 = 0xB2, the superscript two, which isNumeral then
  // finds.
  if ((c >> 5) == 0x6) return ((c & 0x1F) << 6) | (b(1) & 0x3F);
  if ((c >> 4) == 0xE) return ((c & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  if ((c >> 3) == 0x1E) return ((c & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  return c;
}

// A character with a numeric value: ASCII digits and the numerals of the common scripts, superscripts, vulgar
// fractions, Roman and circled numbers.
bool isNumeral(long cp) {
  struct Range {
    long from, to;
  };
  // Both ends of a range are inclusive and the list is searched from start to end, so a new range
  // can stand anywhere. The -1 of an empty text lies below them all.
  static constexpr Range ranges[] = {
      {0x30, 0x39},     {0xB2, 0xB3},     {0xB9, 0xB9},     {0xBC, 0xBE},     {0x660, 0x669},   {0x6F0, 0x6F9},
      {0x7C0, 0x7C9},   {0x966, 0x96F},   {0x9E6, 0x9EF},   {0xA66, 0xA6F},   {0xAE6, 0xAEF},   {0xB66, 0xB6F},
      {0xBE6, 0xBEF},   {0xC66, 0xC6F},   {0xCE6, 0xCEF},   {0xD66, 0xD6F},   {0xE50, 0xE59},   {0xED0, 0xED9},
      {0xF20, 0xF29},   {0x1040, 0x1049}, {0x17E0, 0x17E9}, {0x1810, 0x1819}, {0x2070, 0x2070}, {0x2074, 0x2079},
      {0x2080, 0x2089}, {0x2150, 0x2189}, {0x2460, 0x249B}, {0x24EA, 0x24FF}, {0x2776, 0x2793}, {0x3007, 0x3007},
      {0x3021, 0x3029}, {0xFF10, 0xFF19},
  };
  for (const auto& r : ranges) {
    if (cp >= r.from && cp <= r.to) return true;
  }
  return false;
}

// Takes card data out of a gateway answer before it becomes an error text.
void scrub(json& value, std::string_view cardNumber) {
  // Works in place and goes down through nested objects and arrays. A member whose name contains
  // "cvv" in any letter case goes with its whole value, so "CVV2" is dropped; elsewhere the card
  // number is cut out of the strings.
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end();) {
      std::string key = it.key();
      // The cast to unsigned char is needed because tolower is undefined for negative values,
      // which bytes of non-ASCII names can be.
      for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (key.find("cvv") != std::string::npos) {
        // erase returns the following member, so the iterator is stepped forward only in the other
        // branch.
        it = value.erase(it);
      } else {
        scrub(it.value(), cardNumber);
        ++it;
      }
    }
  } else if (value.is_array()) {
    for (auto& element : value) scrub(element, cardNumber);
  } else if (value.is_string() && !cardNumber.empty()) {
    // The check for an empty number matters: empty text is found at every position and removes
    // nothing, so the loop below would never end.
    std::string text = value.get<std::string>();
    for (std::size_t at = text.find(cardNumber); at != std::string::npos; at = text.find(cardNumber, at)) {
      text.erase(at, cardNumber.size());
    }
    value = text;
  }
}

}  // namespace

std::shared_ptr<CreditCardFieldViewModel> CreditCardFieldViewModel::modelForRN() {
  return std::make_shared<CreditCardFieldViewModel>(SourceApplication::fields);
}

// With focus, the errors of the last check are left as they are and just the icon and CVV length
// follow the number being typed. Without focus the result of validate() can be dropped, since it
// is also stored in parsedInfo.
void CreditCardFieldViewModel::parseCreditCardInfo(CreditCardInput& input, bool hasFocus, bool ignoreEmpty) {
  if (!hasFocus) {
    validate(input, ignoreEmpty);
    return;
  }
  auto detected = CreditCardUtils::shared().cardType(input.number);
  if (detected) {
    input.parsedInfo.icon = CreditCardUtils::logoImageName(detected->second);
    input.parsedInfo.cvvLength = cvvLength(detected->second);
  } else {
    input.parsedInfo.icon.reset();
    input.parsedInfo.cvvLength.reset();
  }
}

// Goes through all four fields and collects the errors in the order expiry, number, holder name,
// CVV instead of stopping at the first. ignoreEmpty drops just the "empty" errors, so a
// half-filled form can pass; the sending methods therefore call it with false.
bool CreditCardFieldViewModel::validate(CreditCardInput& input, bool ignoreEmpty) const {
  const auto& utils = CreditCardUtils::shared();
  std::vector<InputError> errors;

  if (input.expiry.empty()) {
    if (!ignoreEmpty) errors.push_back(InputError::expiryEmpty);
  } else if (!utils.isValidExpiry(input.expiry)) {
    errors.push_back(InputError::expiryInvalid);
  }

  // Stays empty for a missing or unrecognised number, which decides both the CVV limit and the
  // icon below.
  std::optional<CardType> brand;
  if (input.number.empty()) {
    if (!ignoreEmpty) errors.push_back(InputError::numberEmpty);
  } else if (auto detected = utils.cardType(input.number)) {
    brand = detected->second;
  } else {
    errors.push_back(InputError::creditCardInvalid);
  }

  // Just the first character is tested: "4 Ann" is refused while "Ann 4" passes.
  if (input.cardHolderName.empty()) {
    if (!ignoreEmpty) errors.push_back(InputError::holderNameEmpty);
  } else if (isNumeral(firstCodePoint(input.cardHolderName))) {
    errors.push_back(InputError::holderNameInvalid);
  }

  if (input.cvv.empty()) {
    if (!ignoreEmpty) errors.push_back(InputError::cvvEmpty);
  } else {
    std::size_t n = platform::utf8::length(input.cvv);
    // Without a known brand the limit is 3, so "1234" is invalid until the number is recognised.
    // For a brand whose CVV length is 4, both three and four digits pass.
    std::size_t limit = brand ? static_cast<std::size_t>(cvvLength(*brand)) : 3;
    // Only ASCII digits are a CVV the gateway can take.
    if (n < 3 || n > limit || !isAsciiDigits(input.cvv)) errors.push_back(InputError::cvvInvalid);
  }

  if (brand) {
    input.parsedInfo.icon = CreditCardUtils::logoImageName(*brand);
    input.parsedInfo.cvvLength = cvvLength(*brand);
  } else {
    input.parsedInfo.icon.reset();
    input.parsedInfo.cvvLength.reset();
  }
  // Read before the list is moved away. After a check that found nothing, parsedInfo.errors holds
  // an empty list rather than being absent.
  bool valid = errors.empty();
  input.parsedInfo.errors = std::move(errors);
  return valid;
}

PLInput CreditCardFieldViewModel::paymentInput(const CreditCardInput& input,
                                               const CheckoutTransactionDetails& details) const {
  // Validation passed, so the expiry is exactly MM/YY: the month and year sent are the ones checked.
  std::string month = input.expiry.substr(0, 2);
  // Skips the slash at index 2: "07/29" gives month "07" and year "29". An expiry shorter than
  // three characters would make substr throw, hence the need to validate first.
  std::string year = input.expiry.substr(3, 2);
  PLCardDetails card(input.number, input.cardHolderName, input.cvv, std::move(month), std::move(year), std::nullopt);
  wipeString(month);  // what a move leaves in a short string's own buffer
  wipeString(year);
  PLPaymentOption option(std::nullopt, std::nullopt, std::move(card), input.shouldSaveCard, std::nullopt);
  return CheckoutTransactionDetailsToPLInput::map(details, option);
}

// Wraps tokenizeCard and turns its failure into text for the callback. A missing input passes
// through here as an empty number and is refused by the throw in tokenizeCard.
void CreditCardFieldViewModel::tokenize(const std::shared_ptr<CreditCardInput>& input,
                                        const CheckoutTransactionDetails& details, TokenizeCallback callback) {
  // Kept for taking the number out of a failure's text; wiped with the callback.
  auto number = std::make_shared<const SecretText>(input ? std::string_view(input->number) : std::string_view());
  tokenizeCard(
      input, details,
      [callback = std::move(callback), number](std::optional<std::string> token, std::optional<PLFailure> failure) {
        if (!callback) return;
        if (token) {
          callback(std::move(token), std::nullopt);
        } else {
          // The text can itself be absent, so a callback may get neither a token nor a text.
          callback(std::nullopt, errorText(failure, number->view()));
        }
      });
}

// When this throws, nothing was sent and the completion is not called, so a caller has to handle
// both the exception and the answer.
void CreditCardFieldViewModel::tokenizeCard(const std::shared_ptr<CreditCardInput>& input,
                                            const CheckoutTransactionDetails& details, TokenizeResult completion) {
  if (!input) throw PLFailure::invalidInput({});
  if (!validate(*input, false))
    throw PLFailure::invalidInput(input->parsedInfo.errors.value_or(std::vector<InputError>{}));
  PLInput request = paymentInput(*input, details);
  // Tokenization is always the card field's, whatever surface the model serves.
  PeloraLinquo::tokenize(
      request, SourceApplication::fields,
      [input, completion = std::move(completion)](std::optional<std::string> token, std::optional<PLFailure> failure) {
        runOnMain([input, completion, token, failure] {
          // The captured input stays alive until the answer is in. Just the CVV is cleared, on
          // failure too, so another try needs it entered again while number and expiry remain.
          wipeString(input->cvv);
          if (completion) completion(token, failure);
        });
      });
}

void CreditCardFieldViewModel::createPayment(const std::shared_ptr<CreditCardInput>& input,
                                             const CheckoutTransactionDetails& details,
                                             std::shared_ptr<platform::ViewController> viewController,
                                             bool forceWebChallenge, PaymentCompletion completion) {
  if (!input) throw PLFailure::invalidInput({});
  if (!validate(*input, false))
    throw PLFailure::invalidInput(input->parsedInfo.errors.value_or(std::vector<InputError>{}));
  PLInput request = paymentInput(*input, details);
  // Shared by the real payment and the early error below, so both wipe the CVV before the
  // completion hears the result.
  auto finish = [input, completion = std::move(completion)](std::shared_ptr<PLCreatePaymentOutput> output) {
    runOnMain([input, completion, output] {
      wipeString(input->cvv);
      if (completion) completion(output);
    });
  };
  if (!viewController) {
    // Nothing to present a 3-D Secure page from: end with an error instead of never answering.
    auto output = std::dynamic_pointer_cast<PLCreatePaymentOutput>(
        PLOutput::makeOutput(PLFailure::internal(10002, "Internal error"), true));
    // Posted rather than called, so a caller on the main thread gets the answer after this method
    // has returned.
    platform::MainQueue::shared().post([finish, output] { finish(output); });
    return;
  }
  PLViewControllerOwner owner(viewController);
  // Unlike tokenization, a payment is sent under the source the model was made for.
  PeloraLinquo::createPayment(owner, request, json::object(), forceWebChallenge, source_, finish);
}

// Gives text only for an internal failure that carries a raw answer; other failures give none.
std::optional<std::string> CreditCardFieldViewModel::errorText(const std::optional<PLFailure>& failure,
                                                               std::string_view cardNumber) {
  if (!failure || failure->kind() != PLFailure::Kind::internal || !failure->raw()) return std::nullopt;
  // A copy, so that scrubbing leaves the failure's own answer untouched.
  json raw = *failure->raw();
  scrub(raw, cardNumber);
  // An indent of -1 keeps the text on one line. Invalid UTF-8 is replaced, where the default
  // handling would throw.
  return raw.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace pelora
