// The card brands the card field and the checkout recognise, in the order brand detection tries them.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace pelora {

enum class CardType { amex, visa, masterCard, diners, discover, jcb, elo, hipercard, unionPay };

// Every brand in declaration order (the detection order).
inline constexpr std::array<CardType, 9> allCardTypes = {
    CardType::amex, CardType::visa, CardType::masterCard, CardType::diners,   CardType::discover,
    CardType::jcb,  CardType::elo,  CardType::hipercard,  CardType::unionPay,
};

// The case name ("amex", "masterCard", ...).
const char* rawValue(CardType type);
// The brand with this case name; absent for any other text.
std::optional<CardType> cardTypeFromRawValue(const std::string& text);
// The brand's name as a person reads it ("American Express", "Visa", ...).
const char* displayName(CardType type);
// Digits of the brand's verification value: 4 for amex, 3 for every other brand.
int cvvLength(CardType type);

}  // namespace pelora
