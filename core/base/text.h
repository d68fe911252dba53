#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

// `text` without white space and line breaks at either end: ASCII blanks and controls
// 9 to 13, and the Unicode space separators, line and paragraph separators and U+0085,
// as the platform's trimming of names does. Invalid UTF-8 at an end is kept.
std::string_view trimWhitespace(std::string_view text);

// `text` cut after its first `most` code points, with "…" in place of the rest; as it is when
// it is no longer. For texts from outside (titles, server messages, file names) before they
// reach a label: laying out a text of many thousand characters holds the main thread. Never
// cuts inside a code point; a byte of invalid UTF-8 counts as one.
std::string cutText(std::string_view text, std::size_t most);

}  // namespace orvane
