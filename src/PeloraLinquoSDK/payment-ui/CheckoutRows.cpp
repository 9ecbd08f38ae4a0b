/*
 * Builds the checkout table's rows from the gateway's merchant and saved methods. sections() goes
 * through the merchant list first, which fills the shared logo cache and notes whether Apple Pay
 * is offered, then through the saved list, which reads that cache, and finally puts the sections
 * in display order. The row makers return nothing for a method that gets no row. All lasting state
 * belongs to the caller and comes in through the context.
 */
#include "PeloraLinquoSDK/payment-ui/CheckoutRows.h"

#include <cctype>

#include "PeloraLinquoSDK/gateway/GatewayKeys.h"
#include "PeloraLinquoSDK/payment-ui/BaseTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/CardType.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardInput.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardUtils.h"
#include "platform/ui/Utf8.h"

namespace pelora {

namespace {

constexpr const char* kApplePayImage = "Checkout/Methods/ApplePay";

std::string lower(std::string text) {
  // std::tolower is undefined for negative values other than EOF, and bytes above 127 are negative
  // where char is signed, hence the cast.
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

CheckoutMethodTableItem baseItem(const CheckoutTransactionDetails& details) {
  CheckoutMethodTableItem item;
  item.amount = details.amount();
  item.currency = details.currency();
  return item;
}

std::optional<std::string> cachedLogo(const std::map<std::string, std::string>& cache, const std::string& code) {
  auto it = cache.find(code);
  if (it == cache.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::string normalizedCardBrand(const std::string& brand) {
  static const std::map<std::string, std::string> table = {
      {"master_card", "masterCard"},
      {"discover_card", "discover"},
      {"diners_club_international", "diners"},
      {"china_union", "unionPay"},
  };
  // A brand outside the table passes through unchanged, so "visa" stays "visa" while "china_union"
  // becomes "unionPay".
  auto it = table.find(brand);
  return it == table.end() ? brand : it->second;
}

std::vector<CheckoutMethodsSection> CheckoutRows::sections(const std::optional<PLUPOsOutput>& upos,
                                                           const std::optional<PLAPMsOutput>& apms, Context& context) {
  bool offersApplePay = false;
  std::vector<CheckoutMethodTableItem> merchantRows;
  if (apms) {
    for (const auto& method : apms->paymentMethods) {
      // Apple Pay is only noted here: makeMerchantMethodItem() gives it no row, and its own
      // section is made below.
      if (method.paymentMethod == GatewayKeys::zqvApplePay) offersApplePay = true;
      if (auto item = makeMerchantMethodItem(method, context)) merchantRows.push_back(std::move(*item));
    }
  }
  // After the merchant rows, so that saved rows see every merchant logo of the same load.
  std::vector<CheckoutMethodTableItem> savedRows;
  if (upos) savedRows = makeSavedMethodItems(*upos, context);

  std::vector<CheckoutMethodsSection> result;
  if (offersApplePay) {
    auto item = baseItem(context.details);
    item.title = localized("Apple Pay");
    item.itemType = ItemType::applePay;
    item.iconURL = kApplePayImage;
    item.useLocalImage = true;
    result.push_back({"", {std::move(item)}});
  }
  if (!savedRows.empty()) result.push_back({localized("My payment methods"), std::move(savedRows)});
  if (!merchantRows.empty()) result.push_back({localized("Select your payment method"), std::move(merchantRows)});
  return result;
}

std::optional<CheckoutMethodTableItem> CheckoutRows::makeMerchantMethodItem(const PLAPMsOutput::APM& method,
                                                                            Context& context) {
  // Stored before the kind of method is looked at, so methods that end up without a merchant row
  // still leave their logo for the saved rows.
  if (method.logoURL) context.logoCache[method.paymentMethod] = *method.logoURL;
  auto item = baseItem(context.details);
  item.iconURL = method.logoURL;
  const auto& code = method.paymentMethod;
  if (code == GatewayKeys::ccCard) {
    item.title = localized("Card");
    item.itemType = ItemType::card;
    // The card row starts expanded. Copies of an item share its State, so this holds for the copy
    // that reaches the table.
    item.state->isSelected = true;
    auto input = prefilledCardInput(context.details, context.prefillCvv);
    item.state->input = input;
    // Runs while the rows are still being built, before the table has them. The row's state holds
    // the same input object, so whatever the callback writes into it is there when the row is
    // shown.
    if (input && context.validatePrefilledCard) context.validatePrefilledCard(input);
    // Returns before the gateway record is stored, so merchantMethod() is null for the card row.
    return item;
  }
  if (code == GatewayKeys::apmgwACH) {
    item.title = localized("Bank Transfer");
    item.itemType = ItemType::dynamic;
  } else if (code == GatewayKeys::zqvApplePay || code == GatewayKeys::zqvGooglePay) {
    // Neither wallet gets a merchant row: Apple Pay has its own section, and Google Pay is not
    // shown.
    return std::nullopt;
  } else {
    for (const auto& caption : method.paymentMethodDisplayName) {
      // The first English caption gives the title; without one the title stays empty.
      if (caption.language == "en") {
        item.title = caption.message;
        break;
      }
    }
    // A method that asks for fields needs the dynamic cell to show them; one without fields gets
    // the plain row.
    item.itemType = method.fields.empty() ? ItemType::generic : ItemType::dynamic;
  }
  item.data = method;
  return item;
}

std::vector<CheckoutMethodTableItem> CheckoutRows::makeSavedMethodItems(const PLUPOsOutput& upos, Context& context) {
  std::vector<CheckoutMethodTableItem> rows;
  for (const auto& method : upos.paymentMethods) {
    if (auto item = makeSavedMethodItem(method, context)) rows.push_back(std::move(*item));
  }
  return rows;
}

std::optional<CheckoutMethodTableItem> CheckoutRows::makeSavedMethodItem(const PLUPOsOutput::PaymentMethod& method,
                                                                         Context& context) {
  // Saved methods in any other status are left out of the table.
  if (method.upoStatus != GatewayKeys::enabled) return std::nullopt;
  auto item = baseItem(context.details);
  const auto& code = method.paymentMethodName;
  if (code == GatewayKeys::ccCard) {
    std::string brand = method.upoData && method.upoData->brand ? lower(*method.upoData->brand) : std::string();
    // For example "MASTER_CARD" is lowered to "master_card", normalised to "masterCard" and
    // matched to the Mastercard brand, which gives a bundled logo.
    if (auto type = cardTypeFromRawValue(normalizedCardBrand(brand))) {
      item.iconURL = CreditCardUtils::logoImageName(*type);
      item.iconName = displayName(*type);
      item.useLocalImage = true;
    } else {
      // An unrecognised brand falls back to the merchant's general card logo, or to no icon when
      // none was cached.
      item.iconURL = cachedLogo(context.logoCache, GatewayKeys::ccCard);
    }
    item.title = method.upoData && method.upoData->ccCardNumber ? *method.upoData->ccCardNumber : std::string();
    item.itemType = ItemType::upoCard;
  } else if (code == GatewayKeys::zqvApplePay) {
    item.title = method.upoName;
    item.iconURL = kApplePayImage;
    item.useLocalImage = true;
  } else {
    item.title = method.upoName;
    item.iconURL = cachedLogo(context.logoCache, code);
  }
  item.upoId = method.userPaymentOptionId;
  item.data = method;
  return item;
}

std::shared_ptr<CreditCardInput> CheckoutRows::prefilledCardInput(const CheckoutTransactionDetails& details,
                                                                  bool includeCvv) {
  const auto& option = details.paymentOption();
  if (!option || !option->card()) return nullptr;
  const auto& card = *option->card();
  std::string expiry = card.expirationMonth().value_or("") + "/" + card.expirationYear().value_or("");
  // Only a five-character expiry is kept: month "12" and year "26" give "12/26", while "1" and
  // "26" give four characters and "12" and "2026" give seven, and both are cleared.
  if (platform::utf8::length(expiry) != 5) expiry.clear();
  return std::make_shared<CreditCardInput>(card.cardNumber().value_or(""), expiry,
                                           includeCvv ? card.CVV().value_or("") : std::string(),
                                           card.cardHolderName().value_or(""), false);
}

}  // namespace pelora
