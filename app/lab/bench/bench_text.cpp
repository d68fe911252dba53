/*
 * Builds the strings that benches print: printf formatting into a string of the needed length,
 * padding by characters, and joining of lines.
 */
#include "app/lab/bench/bench_text.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace orvane {

std::string textf(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    // The measuring call uses up the list it is given, so it gets a copy and `args` stays fresh
    // for the second call.
    va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string out;
    if (size > 0) {
        // One char more than the text, for the zero that vsnprintf writes; the assign below leaves
        // it out.
        std::vector<char> buffer(static_cast<std::size_t>(size) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), pattern, args);
        out.assign(buffer.data(), static_cast<std::size_t>(size));
    }
    va_end(args);
    return out;
}

std::string padRight(std::string_view text, std::size_t width) {
    std::string out;
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size();) {
        // A character is a lead byte and its continuation bytes.
        std::size_t end = i + 1;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        if (count == width) break;
        out.append(text.substr(i, end - i));
        ++count;
        i = end;
    }
    // The loop stops at `width`, so `count` cannot exceed it and the subtraction cannot wrap.
    out.append(width - count, ' ');
    return out;
}

std::string joinLines(std::span<const std::string> lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace orvane
