// Decimal numbers as text, the same in every locale. A host's toolkit sets the process's numeric locale from the
// desktop (GTK does, at start-up), and the C library's and streams' number conversions follow it: "10.50" would read
// as 10 and 0.5 would print as "0,5" on a German desktop. These never look at a locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelora::platform {

// The value of a plain decimal: an optional leading "-", one or more ASCII digits, and optionally "." followed by one
// or more digits ("10", "10.50", "-0.5"). Anything else is none: blanks, "+", exponents, hexadecimal, "inf" and "nan",
// a comma, other scripts' digits, and numbers too large for a double.
std::optional<double> readPlainDecimal(std::string_view text);

// `value` with exactly `fractionDigits` digits (0 to 60) after a "." (rounded to nearest): 10.5, 2 -> "10.50";
// no point with 0 digits. Not finite: "nan", "inf" or "-inf".
std::string fixedDecimalText(double value, int fractionDigits);

}  // namespace pelora::platform
