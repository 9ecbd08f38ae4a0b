// Card brand detection with published test numbers, the Luhn check, and the expiry rules against a fixed calendar.
#include "PeloraLinquoSDK/payment-ui/CreditCardUtils.h"

#include <gtest/gtest.h>

namespace pelora {
namespace {

CalendarClock fixedClock(int year, int month) {
  return [year, month] { return std::optional<CalendarMonth>(CalendarMonth{year, month}); };
}

TEST(CreditCardUtilsTest, DetectsEachBrandOnPublishedTestNumbers) {
  struct Case {
    const char* number;
    CardType brand;
  } cases[] = {
      {"4111111111111111", CardType::visa},
      {"4222222222222", CardType::visa},        // 13 digits
      {"4000000000000000006", CardType::visa},  // 19 digits
      {"4111 1111 1111 1111", CardType::visa},  // blanks ignored
      {"4111-1111-1111-1111", CardType::visa},  // hyphens ignored
      {"4011000000000009", CardType::visa},     // elo prefix, but visa is tried first
      {"5555555555554444", CardType::masterCard},
      {"5105105105105100", CardType::masterCard},
      {"2223003122003222", CardType::masterCard},  // 2-series
      {"2720999999999996", CardType::masterCard},  // 2-series, last range
      {"378282246310005", CardType::amex},
      {"371449635398431", CardType::amex},
      {"6011111111111117", CardType::discover},
      {"6011000990139424", CardType::discover},
      {"3530111333300000", CardType::jcb},
      {"3566002020360505", CardType::jcb},
      {"30569309025904", CardType::diners},   // 14 digits
      {"38520000023237", CardType::diners},   // 14 digits
      {"384100000000004", CardType::diners},  // 15 digits: diners before hipercard
      {"6362970000457013", CardType::elo},
      {"5067000000000009", CardType::elo},
      {"6062826786276634", CardType::hipercard},
      {"3841000000000007", CardType::hipercard},  // 16 digits: too long for diners
      {"6200000000000005", CardType::unionPay},
      {"8800000000000005", CardType::unionPay},
  };
  for (const auto& c : cases) {
    auto result = CreditCardUtils::shared().cardType(c.number);
    ASSERT_TRUE(result.has_value()) << c.number;
    EXPECT_EQ(result->second, c.brand) << c.number << " gave " << rawValue(result->second);
    EXPECT_EQ(result->first.find_first_not_of("0123456789"), std::string::npos) << c.number;
  }
}

TEST(CreditCardUtilsTest, NumbersThatDetectNoBrand) {
  const char* cases[] = {
      "",
      "4111111",              // 7 digits
      "40128803",             // 8 digits, Luhn-valid, not a visa length
      "3400000000000000",     // amex prefix at 16 digits
      "3782822463100050",     // a valid amex with one more digit
      "6440000000000005",     // 64x is covered by no pattern
      "4111-1111-1111-1112",  // Luhn fails
      "4111111111111111111111",
      "abcd efgh ijkl mnop",
      "٤١١١١١١١١١١١١١١١",  // Arabic-Indic digits are no digits
  };
  for (const char* number : cases) {
    EXPECT_FALSE(CreditCardUtils::shared().cardType(number).has_value()) << number;
  }
}

TEST(CreditCardUtilsTest, Luhn) {
  struct Case {
    const char* digits;
    bool valid;
  } cases[] = {
      {"", true},
      {"0", true},
      {"18", true},
      {"79927398713", true},
      {"79927398710", false},
      {"4111111111111111", true},
      {"4111111111111112", false},
      {"378282246310005", true},
      {"4111 1111 1111 1111", false},  // only digits are read
      {"41111111111111a1", false},
      {"٤", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CreditCardUtils::isValidLuhn(c.digits), c.valid) << c.digits;
}

TEST(CreditCardUtilsTest, ValidLengthsAndCvvAndLogos) {
  EXPECT_EQ(CreditCardUtils::validLengths(CardType::visa), (std::vector<int>{13, 16, 19}));
  EXPECT_EQ(CreditCardUtils::validLengths(CardType::unionPay), (std::vector<int>{16, 17, 18, 19}));
  EXPECT_FALSE(CreditCardUtils::validLengths(CardType::elo).has_value());
  EXPECT_FALSE(CreditCardUtils::validLengths(CardType::hipercard).has_value());
  EXPECT_EQ(cvvLength(CardType::amex), 4);
  EXPECT_EQ(cvvLength(CardType::visa), 3);
  EXPECT_EQ(CreditCardUtils::logoImageName(CardType::unionPay), "Checkout/Methods/UnionPay");
  EXPECT_EQ(CreditCardUtils::logoImageName(CardType::masterCard), "Checkout/Methods/MasterCard");
  EXPECT_EQ(CreditCardUtils::logoImageName(CardType::jcb), "Checkout/Methods/Jcb");
  // Declaration order is the detection order.
  std::vector<std::string> names;
  for (CardType t : allCardTypes) names.push_back(rawValue(t));
  EXPECT_EQ(names, (std::vector<std::string>{"amex", "visa", "masterCard", "diners", "discover", "jcb", "elo",
                                             "hipercard", "unionPay"}));
  EXPECT_EQ(cardTypeFromRawValue("masterCard"), CardType::masterCard);
  EXPECT_FALSE(cardTypeFromRawValue("MasterCard").has_value());
}

TEST(CreditCardUtilsTest, ExpiryAgainstAFixedClock) {
  CreditCardUtils utils(fixedClock(2025, 6));
  struct Case {
    const char* expiry;
    bool valid;
  } cases[] = {
      {"06/25", true},                                                                 // this month
      {"05/25", false},                                                                // last month
      {"12/25", true},     {"01/26", true},      {"12/24", false},   {"12/99", true},  // two-digit years after this one
                                                                                       // are in the future
      {"1/25", false},                                                                 // one-digit month
      {"13/25", false},    {"00/25", false},     {"12/2025", false},                   // four-digit year
      {"112/25", false},  // never "12/25" out of a longer text
      {"ab 12/25", false}, {"x\n12/25", false},  {"12/25\n", false}, {"12-25", false}, {"1225", false},
      {"", false},         {"１２/２５", false},  // full-width digits
  };
  for (const auto& c : cases) {
    auto result = utils.isValidExpiry(c.expiry);
    EXPECT_EQ(result.has_value(), c.valid) << c.expiry;
    if (result) EXPECT_EQ(*result, c.expiry);
  }
  // Across the turn of the year.
  CreditCardUtils january(fixedClock(2026, 1));
  EXPECT_FALSE(january.isValidExpiry("12/25"));
  EXPECT_TRUE(january.isValidExpiry("01/26"));
  // No calendar: nothing is valid.
  CreditCardUtils noCalendar([] { return std::optional<CalendarMonth>(); });
  EXPECT_FALSE(noCalendar.isValidExpiry("12/99"));
}

TEST(CreditCardUtilsTest, ExpiryNotInPast) {
  std::optional<CalendarMonth> february{{2025, 2}};
  EXPECT_FALSE(isExpiryNotInPast(1, 25, february));
  EXPECT_TRUE(isExpiryNotInPast(2, 25, february));
  EXPECT_TRUE(isExpiryNotInPast(1, 26, february));
  EXPECT_FALSE(isExpiryNotInPast(12, 24, february));
  EXPECT_FALSE(isExpiryNotInPast(12, 99, std::nullopt));

  // The shared instance and the free function read the process-wide clock.
  setCalendarClockForTesting(fixedClock(2030, 7));
  EXPECT_TRUE(isExpiryNotInPast(7, 30));
  EXPECT_FALSE(isExpiryNotInPast(6, 30));
  EXPECT_TRUE(CreditCardUtils::shared().isValidExpiry("07/30"));
  EXPECT_FALSE(CreditCardUtils::shared().isValidExpiry("06/30"));
  setCalendarClockForTesting(nullptr);
  EXPECT_EQ(currentCalendarMonth(), systemCalendarClock()());
}

}  // namespace
}  // namespace pelora
