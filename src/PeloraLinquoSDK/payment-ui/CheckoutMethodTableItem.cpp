/*
 * Converts row kinds to and from their reuse identifiers. The lookup compares exact texts over
 * allItemTypes, while a value outside the enumerators reads as "generic".
 */
#include "PeloraLinquoSDK/payment-ui/CheckoutMethodTableItem.h"

namespace pelora {

const char* rawValue(ItemType type) {
  switch (type) {
    case ItemType::generic:
      return "generic";
    case ItemType::card:
      return "card";
    case ItemType::applePay:
      return "applePay";
    case ItemType::upoCard:
      return "upoCard";
    case ItemType::dynamic:
      return "dynamic";
  }
  return "generic";
}

std::optional<ItemType> itemTypeFromRawValue(const std::string& raw) {
  for (ItemType type : allItemTypes) {
    if (raw == rawValue(type)) return type;
  }
  return std::nullopt;
}

}  // namespace pelora
