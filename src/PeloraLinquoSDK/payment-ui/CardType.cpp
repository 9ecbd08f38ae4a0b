/*
 * Maps a card brand to its case name, its readable name and its CVV length, and finds the brand
 * again from a case name. It keeps no state.
 */
#include "PeloraLinquoSDK/payment-ui/CardType.h"

namespace pelora {

const char* rawValue(CardType type) {
  switch (type) {
    case CardType::amex:
      return "amex";
    case CardType::visa:
      return "visa";
    case CardType::masterCard:
      return "masterCard";
    case CardType::diners:
      return "diners";
    case CardType::discover:
      return "discover";
    case CardType::jcb:
      return "jcb";
    case CardType::elo:
      return "elo";
    case CardType::hipercard:
      return "hipercard";
    case CardType::unionPay:
      return "unionPay";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "";
}

// Compares the text with rawValue() of the entries in allCardTypes, so a brand missing from that
// array is never found. The match is exact: "masterCard" is found, "mastercard" is not.
std::optional<CardType> cardTypeFromRawValue(const std::string& text) {
  for (CardType type : allCardTypes) {
    if (text == rawValue(type)) return type;
  }
  return std::nullopt;
}

const char* displayName(CardType type) {
  switch (type) {
    case CardType::amex:
      return "American Express";
    case CardType::visa:
      return "Visa";
    case CardType::masterCard:
      return "Mastercard";
    case CardType::diners:
      return "Diners Club";
    case CardType::discover:
      return "Discover";
    case CardType::jcb:
      return "JCB";
    case CardType::elo:
      return "Elo";
    case CardType::hipercard:
      return "Hipercard";
    case CardType::unionPay:
      return "UnionPay";
  }
  return "";
}

int cvvLength(CardType type) { return type == CardType::amex ? 4 : 3; }

}  // namespace pelora
