/*
 * Cleans and shortens UTF-8 text by walking it one code point at a time. The three public
 * functions share decodeAt, whose length of 0 marks invalid bytes: trimming stops at them, while
 * cutting and control removal count them as one byte and keep them, so their loops always advance.
 */
#include "core/base/text.h"

#include <cstdint>
#include <utility>

namespace orvane {

namespace {

bool isWhitespace(char32_t c) {
    if (c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0) return true;
    if (c == 0x1680 || (c >= 0x2000 && c <= 0x200A)) return true;
    return c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point starting at `i` and its length in bytes; length 0 for invalid UTF-8.
std::pair<char32_t, std::size_t> decodeAt(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<std::uint8_t>(s[i]);
    if (b0 < 0x80) return {b0, 1};
    std::size_t n = 0;
    char32_t c = 0;
    if ((b0 & 0xE0) == 0xC0) {
        n = 2;
        c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3;
        c = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4;
        c = b0 & 0x07;
    } else {
        return {0, 0};
    }
    if (i + n > s.size()) return {0, 0};
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<std::uint8_t>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {0, 0};
        // The bytes E2 80 A6 build 0x2, then 0x80, then 0x2026.
        c = (c << 6) | (b & 0x3F);
    }
    return {c, n};
}

}  // namespace

// The result is a view into `text` and lives no longer than its buffer.
std::string_view trimWhitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto [c, n] = decodeAt(text, begin);
        if (n == 0 || !isWhitespace(c)) break;
        begin += n;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the first byte of the last code point.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80 && end - start < 4)
            --start;
        auto [c, n] = decodeAt(text, start);
        // The code point must end exactly at `end`. A final U+3000 (E3 80 80) decodes with n == 3
        // and is dropped, while a stray continuation byte does not match and stays.
        if (n != end - start || !isWhitespace(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string cutText(std::string_view text, std::size_t most) {
    std::size_t at = 0;
    for (std::size_t count = 0; at < text.size(); ++count) {
        // Tested only while text remains, so "abc" with `most` 3 comes back whole and with 2 gives
        // "ab…".
        if (count == most) return std::string(text.substr(0, at)) + "…";
        const std::size_t n = decodeAt(text, at).second;
        at += n == 0 ? 1 : n;
    }
    return std::string(text);
}

std::string withoutControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto [c, n] = decodeAt(text, i);
        // Invalid bytes decode to c == 0, which would pass for a control character; the n != 0
        // test keeps them. Tabs and line breaks are dropped too.
        const bool dropped = n != 0 && (c < 0x20 || (c >= 0x7F && c <= 0x9F) ||
                                        (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069));
        const std::size_t length = n == 0 ? 1 : n;
        if (!dropped) out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

}  // namespace orvane
