// The sandbox's test cards: the card number selects what the gateway, the DS and the ACS do with a payment.
#pragma once

#include <string>
#include <vector>

namespace pelora::sandbox {

enum class CardPath {
  approved,               // no 3-D Secure, approved
  declined,               // no 3-D Secure, declined
  gatewayError,           // the payment request is answered with an error status
  tokenizationError,      // the first request (card tokenization) is answered with an error status
  threeDS1,               // 3-D Secure 1 web page
  frictionless,           // 3-D Secure 2, EC directory-server key, approved without challenge
  frictionlessRsa,        // the same with the RSA directory-server key
  frictionlessDeclined,   // 3-D Secure 2, declined without challenge
  challengeText,          // 3-D Secure 2 challenge, acsUiType "01"
  challengeSingleSelect,  // "02"
  challengeMultiSelect,   // "03"
  challengeOutOfBand,     // "04"
  challengeHtml,          // "05"
};

struct TestCard {
  std::string number;
  CardPath path;
  std::string description;
};

// Every test card, in the order of the README table.
const std::vector<TestCard>& testCards();
// The path of a card number (blanks ignored). Numbers not in the table behave as `approved`.
CardPath cardPath(const std::string& cardNumber);
// The number of the first card with this path.
std::string cardFor(CardPath path);
bool isChallenge(CardPath path);
bool isThreeDS2(CardPath path);
// acsUiType of a challenge path ("01" to "05"); empty for others.
std::string acsUiType(CardPath path);

// A saved-methods answer of the gateway naming `count` saved cards.
std::string savedMethodsAnswer(int count);

// Answers the ACS accepts in the native challenges.
inline constexpr const char* kChallengeOtp = "1234";            // text and HTML ("otp=1234")
inline constexpr const char* kMultiSelectAnswer = "chk1,chk3";  // in any order

}  // namespace pelora::sandbox
