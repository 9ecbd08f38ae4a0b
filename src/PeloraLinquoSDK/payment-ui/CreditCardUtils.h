// The card rules of the card field and the checkout: which brand a typed number belongs to (pattern, digit count and
// Luhn check), whether an expiry is well formed and not in the past, and each brand's logo asset.
//
// No state besides the calendar clock the expiry rules read; safe to call from any thread. Only ASCII 0-9 count as
// digits. Nothing here logs: the texts it reads are card data.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PeloraLinquoSDK/payment-ui/CardType.h"

namespace pelora {

// A Gregorian month: the year in full (2026) and the month 1-12.
struct CalendarMonth {
  int year = 0;
  int month = 0;
  friend bool operator==(const CalendarMonth&, const CalendarMonth&) = default;
};

// Today's month; absent when it cannot be read.
using CalendarClock = std::function<std::optional<CalendarMonth>()>;

// The local calendar of the machine.
CalendarClock systemCalendarClock();
// The process-wide clock the expiry rules read by default: the system calendar unless a test installed another
// (nullptr restores it). Safe from any thread.
void setCalendarClockForTesting(CalendarClock clock);
std::optional<CalendarMonth> currentCalendarMonth();

// True when `month` of the two-digit `year` is the current month or later (the year compared with the current year
// modulo 100). The month's range is not checked here. False when the calendar cannot be read.
bool isExpiryNotInPast(int month, int year);
bool isExpiryNotInPast(int month, int year, const std::optional<CalendarMonth>& today);

class CreditCardUtils {
 public:
  // `clock` empty: the process-wide clock (currentCalendarMonth()).
  explicit CreditCardUtils(CalendarClock clock = nullptr) : clock_(std::move(clock)) {}

  // The one shared instance; it reads the process-wide clock.
  static const CreditCardUtils& shared();

  // Accepted digit counts in ascending order; absent for elo and hipercard (any count passes).
  static std::optional<std::vector<int>> validLengths(CardType type);

  // The number reduced to its ASCII digits and the first brand (in detection order) whose pattern and length rule
  // accept it, provided the digits pass the Luhn check; absent below 8 digits or when no brand accepts it.
  std::optional<std::pair<std::string, CardType>> cardType(const std::string& number) const;

  // Luhn (mod 10) check of a text of ASCII digits; true for the empty text, false for any other character.
  static bool isValidLuhn(const std::string& digits);

  // The whole text when it is exactly MM/YY with month 01-12 and not in the past; absent otherwise ("1/25",
  // "12/2025", "112/25", "ab 12/25" and a text with a line break are all absent). Callers send what this returns.
  std::optional<std::string> isValidExpiry(const std::string& expiry) const;

  // "Checkout/Methods/" + the case name with its first letter upper-cased ("Checkout/Methods/MasterCard").
  static std::string logoImageName(CardType type);

 private:
  std::optional<CalendarMonth> today() const;

  CalendarClock clock_;
};

}  // namespace pelora
