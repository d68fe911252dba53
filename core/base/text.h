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

// `text` without control characters (U+0000–U+001F, U+007F–U+009F) and the bidirectional
// embeddings, overrides and isolates (U+202A–U+202E, U+2066–U+2069). Every text a server sends
// goes through this before it is shown or stored: a NUL cuts a stored file's text short, and an
// override turns the program's own words around it. Invalid UTF-8 is left as it is.
std::string withoutControls(std::string_view text);

}  // namespace orvane
