/*
 * Turns doubles into text and back with the charconv functions, which ignore the locale, so the
 * decimal point is a dot everywhere.
 */
#include "core/base/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace orvane {

std::string formatFixed(double value, int decimals) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // 309 integer digits, a sign and up to 60 decimals fit.
    char buf[400];
    const auto r =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, std::clamp(decimals, 0, 60));
    return std::string(buf, r.ptr);
}

std::string formatShortest(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    std::string text(buf, r.ptr);
    // A whole number gets a decimal part, so 5 becomes 5.0, while 1e+20 stays as it is.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::optional<double> parseDecimal(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    // The whole text has to be a number: 1.5x, a leading space or a plus sign gives none.
    if (r.ec != std::errc() || r.ptr != end || text.empty()) return std::nullopt;
    return value;
}

}  // namespace orvane
