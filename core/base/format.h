#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// printf's "%.Nf" in the C locale whatever the process locale is (the application sets the
// user's locale, which would turn the decimal point into a comma in texts the Parts fix).
std::string formatFixed(double value, int decimals);

// A whole text read as a decimal number in the C locale ("12.5", "-3", "1e2"); none for
// anything else, leading or trailing spaces included. NaN and infinities read as written.
std::optional<double> parseDecimal(std::string_view text);

}  // namespace orvane
