#pragma once

#include <string_view>

namespace orvane {

// `text` without white space and line breaks at either end: ASCII blanks and controls
// 9 to 13, and the Unicode space separators, line and paragraph separators and U+0085,
// as the platform's trimming of names does. Invalid UTF-8 at an end is kept.
std::string_view trimWhitespace(std::string_view text);

}  // namespace orvane
