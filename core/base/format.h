#pragma once

#include <string>

namespace orvane {

// printf's "%.Nf" in the C locale whatever the process locale is (the application sets the
// user's locale, which would turn the decimal point into a comma in texts the Parts fix).
std::string formatFixed(double value, int decimals);

}  // namespace orvane
