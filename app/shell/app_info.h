/*
 * Gives the application's name at compile time and its version through a call.
 */
#pragma once

#include <string_view>

namespace orvane {

inline constexpr std::string_view kAppName = "Orvane";
std::string_view appVersion();

}  // namespace orvane
