/*
 * Recognises a card's brand and checks its expiry date. A typed number is stripped to digits,
 * passes the length floor and the Luhn check, and is then tried against one compiled pattern per
 * brand in the order of allCardTypes, with the brand's digit counts as a second condition. An
 * expiry is checked for its shape, then its month range, then against the current month. That
 * month comes from the instance's own clock if it has one, else from a mutex-guarded process-wide
 * clock that falls back to the system calendar.
 */
#include "PeloraLinquoSDK/payment-ui/CreditCardUtils.h"

#include <ctime>
#include <mutex>
#include <regex>

#include "PeloraLinquoSDK/payment-ui/CardTextFormatting.h"
#include "PeloraLinquoSDK/records/TextChecks.h"

namespace pelora {
namespace {

// The patterns give prefixes and rough lengths only; validLengths narrows the count afterwards.
// The final "$^" cannot match a non-empty run of digits, so a value outside the switch is never
// detected.
const char* pattern(CardType type) {
  switch (type) {
    case CardType::amex:
      return "^3[47][0-9]{5,}$";
    case CardType::visa:
      return "^4[0-9]{6,}([0-9]{3})?$";
    case CardType::masterCard:
      return "^(?:5[1-5][0-9]{2}|222[1-9]|22[3-9][0-9]|2[3-6][0-9]{2}|27[01][0-9]|2720)[0-9]{12}$";
    case CardType::diners:
      return "^3(?:0[0-5]|[68][0-9])[0-9]{4,}$";
    case CardType::discover:
      return "^6(?:011|5[0-9]{2})[0-9]{3,}$";
    case CardType::jcb:
      return "^(?:2131|1800|35[0-9]{3})[0-9]{3,}$";
    case CardType::elo:
      return "^((((636368)|(438935)|(504175)|(451416)|(636297))[0-9]{0,10})|((5067)|(4576)|(4011))[0-9]{0,12})$";
    case CardType::hipercard:
      return "^(606282|3841)[0-9]{5,}$";
    case CardType::unionPay:
      return "^(62|88)[0-9]{5,}$";
  }
  return "$^";
}

// The patterns are fixed, so they are compiled once: detection runs on every keystroke.
const std::vector<std::regex>& compiledPatterns() {
  // Built in allCardTypes order, so index i here and in cardType mean the same brand. The
  // function-local static makes the first call thread-safe.
  static const std::vector<std::regex> patterns = [] {
    std::vector<std::regex> all;
    for (CardType type : allCardTypes) {
      all.emplace_back(pattern(type), std::regex::ECMAScript | std::regex::icase | std::regex::optimize);
    }
    return all;
  }();
  return patterns;
}

struct ClockState {
  std::mutex mutex;
  CalendarClock clock;
};

// Allocated once and never freed, so the mutex and clock stay usable while other statics are being
// destroyed at exit.
ClockState& clockState() {
  static auto* const state = new ClockState();
  return *state;
}

}  // namespace

CalendarClock systemCalendarClock() {
  return []() -> std::optional<CalendarMonth> {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &local)) return std::nullopt;
    // tm_year counts from 1900 and tm_mon from 0, so January 2026 arrives as 126 and 0 and becomes
    // 2026 and 1.
    return CalendarMonth{local.tm_year + 1900, local.tm_mon + 1};
  };
}

void setCalendarClockForTesting(CalendarClock clock) {
  std::lock_guard lock(clockState().mutex);
  clockState().clock = std::move(clock);
}

std::optional<CalendarMonth> currentCalendarMonth() {
  CalendarClock clock;
  {
    // The clock is copied under the lock and called after it is released, so a clock that itself
    // calls back into these functions cannot deadlock.
    std::lock_guard lock(clockState().mutex);
    clock = clockState().clock;
  }
  return clock ? clock() : systemCalendarClock()();
}

bool isExpiryNotInPast(int month, int year) { return isExpiryNotInPast(month, year, currentCalendarMonth()); }

// With today at March 2026, 02/26 is refused while 03/26 and 01/27 pass: a card is good through
// its whole expiry month.
bool isExpiryNotInPast(int month, int year, const std::optional<CalendarMonth>& today) {
  if (!today) return false;
  int yy = today->year % 100;
  return year > yy || (year == yy && month >= today->month);
}

const CreditCardUtils& CreditCardUtils::shared() {
  static const auto* const instance = new CreditCardUtils();
  return *instance;
}

std::optional<std::vector<int>> CreditCardUtils::validLengths(CardType type) {
  switch (type) {
    case CardType::amex:
      return std::vector<int>{15};
    case CardType::visa:
      return std::vector<int>{13, 16, 19};
    case CardType::masterCard:
    case CardType::discover:
    case CardType::jcb:
      return std::vector<int>{16};
    case CardType::diners:
      return std::vector<int>{14, 15};
    case CardType::elo:
    case CardType::hipercard:
      return std::nullopt;
    case CardType::unionPay:
      return std::vector<int>{16, 17, 18, 19};
  }
  return std::nullopt;
}

std::optional<std::pair<std::string, CardType>> CreditCardUtils::cardType(const std::string& number) const {
  std::string digits = onlyDigits(number);
  if (digits.size() < 8) return std::nullopt;
  // The Luhn check depends on the digits only, so a failing number is refused before any pattern runs.
  if (!isValidLuhn(digits)) return std::nullopt;
  const auto& patterns = compiledPatterns();
  int count = static_cast<int>(digits.size());
  for (std::size_t i = 0; i < allCardTypes.size(); ++i) {
    CardType type = allCardTypes[i];
    if (!std::regex_search(digits, patterns[i])) continue;
    // A wrong digit count only rules out this brand and the loop goes on. For example, 14 digits
    // starting with 4 fit the visa pattern but not 13, 16 or 19.
    if (auto lengths = validLengths(type)) {
      bool accepted = false;
      for (int n : *lengths) accepted = accepted || n == count;
      if (!accepted) continue;
    }
    return std::make_pair(std::move(digits), type);
  }
  return std::nullopt;
}

bool CreditCardUtils::isValidLuhn(const std::string& digits) {
  int sum = 0;
  int position = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it, ++position) {
    if (!isAsciiDigit(*it)) return false;
    int value = *it - '0';
    if (position % 2 == 0) {
      sum += value;
    } else {
      // Every second digit from the right is doubled and its digits summed, which equals the
      // remainder by 9: 7 gives 14, then 5. Nine is the exception, since 18 must give 9 and not 0.
      // For "18" the sum is 8 + 2 = 10, which passes.
      sum += value == 9 ? 9 : (value * 2) % 9;
    }
  }
  return sum % 10 == 0;
}

std::optional<std::string> CreditCardUtils::isValidExpiry(const std::string& expiry) const {
  // Only the whole text counts, so the month and year sent are exactly the ones checked here.
  if (expiry.size() != 5 || expiry[2] != '/') return std::nullopt;
  // The size check above makes these indexes valid, and checking for digits first keeps the
  // arithmetic below meaningful: "07/29" gives month 7 and year 29.
  for (std::size_t i : {0, 1, 3, 4}) {
    if (!isAsciiDigit(expiry[i])) return std::nullopt;
  }
  int month = (expiry[0] - '0') * 10 + (expiry[1] - '0');
  int year = (expiry[3] - '0') * 10 + (expiry[4] - '0');
  if (month < 1 || month > 12) return std::nullopt;
  if (!isExpiryNotInPast(month, year, today())) return std::nullopt;
  return expiry;
}

std::string CreditCardUtils::logoImageName(CardType type) {
  std::string name = rawValue(type);
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return "Checkout/Methods/" + name;
}

std::optional<CalendarMonth> CreditCardUtils::today() const { return clock_ ? clock_() : currentCalendarMonth(); }

}  // namespace pelora
