#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace orvane {

// printf into a string; the benches print numbers in the C form.
[[gnu::format(printf, 1, 2)]] std::string textf(const char* pattern, ...);

// Cut or padded with spaces on the right to exactly `width` characters (not bytes).
std::string padRight(std::string_view text, std::size_t width);

// Joined by line feeds, none after the last.
std::string joinLines(std::span<const std::string> lines);

}  // namespace orvane
