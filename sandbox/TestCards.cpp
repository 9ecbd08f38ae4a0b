/*
 * One fixed table ties each card number to the path a payment takes, and lookups in both
 * directions scan it. Classification rests on the ACS UI type instead: a path that has a code is a
 * challenge, and a challenge in turn counts as 3-D Secure 2. The saved-methods answer is built
 * separately and takes nothing from the table.
 */
#include "sandbox/TestCards.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace pelora::sandbox {

// Built on the first call and kept until the program ends, so callers may hold the reference.
// Initialisation of a local static is thread-safe.
const std::vector<TestCard>& testCards() {
  static const std::vector<TestCard> cards = {
      {"4111111111111111", CardPath::approved, "approved, no 3-D Secure"},
      {"4000000000000002", CardPath::declined, "declined, no 3-D Secure"},
      {"4000000000000010", CardPath::gatewayError, "gateway error on the payment request"},
      {"4000000000000069", CardPath::tokenizationError, "gateway error on the card tokenization"},
      {"4000000000000028", CardPath::threeDS1, "3-D Secure 1, web page"},
      {"4000000000000036", CardPath::frictionless, "3-D Secure 2 frictionless, approved (EC DS key)"},
      {"4000000000000044", CardPath::frictionlessRsa, "3-D Secure 2 frictionless, approved (RSA DS key)"},
      {"4000000000000051", CardPath::frictionlessDeclined, "3-D Secure 2 frictionless, declined"},
      {"4000000000001000", CardPath::challengeText, "3-D Secure 2 challenge, text (one-time code)"},
      {"4000000000001018", CardPath::challengeSingleSelect, "3-D Secure 2 challenge, single select"},
      {"4000000000001026", CardPath::challengeMultiSelect, "3-D Secure 2 challenge, multi select"},
      {"4000000000001034", CardPath::challengeOutOfBand, "3-D Secure 2 challenge, out of band"},
      {"4000000000001042", CardPath::challengeHtml, "3-D Secure 2 challenge, HTML"},
  };
  return cards;
}

// Drops only the space character before an exact comparison: "4000 0000 0000 0002" becomes
// "4000000000000002" and gives declined, while the same number written with dashes matches no row
// and falls through to approved.
CardPath cardPath(const std::string& cardNumber) {
  std::string digits;
  std::copy_if(cardNumber.begin(), cardNumber.end(), std::back_inserter(digits), [](char c) { return c != ' '; });
  for (const auto& card : testCards())
    if (card.number == digits) return card.path;
  return CardPath::approved;
}

std::string cardFor(CardPath path) {
  for (const auto& card : testCards())
    if (card.path == path) return card.number;
  // Reached only for a path without a row; at present each enumerator has exactly one.
  return {};
}

// A new challenge path needs its case in acsUiType, or it is taken for a non-challenge here and
// for a non-3DS2 path below.
bool isChallenge(CardPath path) { return !acsUiType(path).empty(); }

bool isThreeDS2(CardPath path) {
  return isChallenge(path) || path == CardPath::frictionless || path == CardPath::frictionlessRsa ||
         path == CardPath::frictionlessDeclined;
}

std::string acsUiType(CardPath path) {
  switch (path) {
    case CardPath::challengeText: return "01";
    case CardPath::challengeSingleSelect: return "02";
    case CardPath::challengeMultiSelect: return "03";
    case CardPath::challengeOutOfBand: return "04";
    case CardPath::challengeHtml: return "05";
    default: return {};
  }
}

std::string savedMethodsAnswer(int count) {
  // Starting from an explicit array makes a count of zero or less print as [] rather than null.
  nlohmann::json methods = nlohmann::json::array();
  for (int i = 0; i < count; ++i) {
    // The index feeds both the id and the name, so a count of 2 gives ids 100000 and 100001, named
    // "Card 0" and "Card 1".
    methods.push_back(
        {{"userPaymentOptionId", 100000 + i},
         {"paymentMethodName", "cc_card"},
         {"upoStatus", "enabled"},
         {"upoName", "Card " + std::to_string(i)},
         {"upoData",
          {{"ccCardNumber", "4111****1111"}, {"ccExpMonth", "12"}, {"ccExpYear", "30"}, {"brand", "visa"}}}});
  }
  return nlohmann::json{{"status", "SUCCESS"}, {"paymentMethods", methods}}.dump();
}

}  // namespace pelora::sandbox
