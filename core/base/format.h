#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// printf's "%.Nf" in the C locale whatever the process locale is (the application sets the
// user's locale, which would turn the decimal point into a comma in stored and shown texts
// whose format is fixed).
std::string formatFixed(double value, int decimals);

// The shortest decimal text that reads back as the same double, always with a fractional
// part or an exponent ("12.0", "0.1", "1e-05"); "nan", "inf" and "-inf" as they are.
std::string formatShortest(double value);

// A whole text read as a decimal number in the C locale ("12.5", "-3", "1e2"); none for
// anything else, leading or trailing spaces included. NaN and infinities read as written.
std::optional<double> parseDecimal(std::string_view text);

}  // namespace orvane
