#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

// Decodes the UTF-8 code point that starts at `i` and moves `i` past it. A byte that starts no
// well-formed sequence (a stray continuation, a cut, an overlong form, a surrogate) is taken
// as the Latin-1 character of that value, so old file names still read as letters.
char32_t nextCodePoint(std::string_view text, std::size_t& i);

void appendUtf8(std::string& out, char32_t c);

// Unicode's general categories L* and N*, for the scripts names here are written in: Latin,
// Greek, Cyrillic, Armenian, Georgian, Hebrew, Arabic, the Indic scripts' digits, Thai, kana,
// Hangul, CJK ideographs and the full-width forms. Punctuation, dashes, quotes, symbols and
// spaces are neither.
bool isLetter(char32_t c);
bool isNumber(char32_t c);
// Combining marks (category M*), which belong to the character before them: a decomposed
// "é" is one letter.
bool isCombiningMark(char32_t c);

// The small letter of a capital in the scripts above; every other character as it is.
char32_t toLower(char32_t c);
std::string toLowerUtf8(std::string_view text);

}  // namespace orvane
