#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The names `--open-card` knows, in the order its messages list them.
const std::vector<std::string>& barCardNames();
// "open-card: no card NAME (light, style, stickers, stage)".
std::string noCardLine(std::string_view name);

}  // namespace orvane
