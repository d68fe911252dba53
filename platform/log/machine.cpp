/*
 * Derives a short processor name and a memory class from raw system text and numbers. The cpuinfo
 * text is searched for a brand, which is then cut, repaired and shortened, while page counts
 * become bytes and then GiB. The parsing and arithmetic take plain arguments, and only the shared
 * instance reads the system.
 */
#include "platform/log/machine.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <limits>

#include "core/base/numeric.h"

namespace orvane {

namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr std::uint64_t kWeakLimit = 8 * kGiB;

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

// Copies valid UTF-8 through and puts U+FFFD in place of each invalid sequence.
std::string repairedUtf8(std::string_view in) {
    constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const auto b0 = static_cast<unsigned char>(in[i]);
        std::size_t length = 0;
        // Smallest code point that needs this length; anything below it is an overlong form, such
        // as C0 80 for zero.
        std::uint32_t lowest = 0;
        if (b0 < 0x80) {
            out.push_back(in[i++]);
            continue;
        } else if ((b0 & 0xE0) == 0xC0) {
            length = 2, lowest = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            length = 3, lowest = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            length = 4, lowest = 0x10000;
        }
        // A length of zero means a stray continuation byte or an impossible lead byte.
        bool valid = length > 0 && i + length <= in.size();
        // The mask keeps the lead byte's payload bits. For C3 A9 it is 0x1F, giving 3, and the
        // loop then makes (3 << 6) | 0x29 = 0xE9.
        std::uint32_t code = valid ? (b0 & (0x7F >> length)) : 0;
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto b = static_cast<unsigned char>(in[i + k]);
            if ((b & 0xC0) != 0x80) valid = false;
            code = (code << 6) | (b & 0x3F);
        }
        if (valid && code >= lowest && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
            out.append(in.substr(i, length));
            i += length;
        } else {
            out.append(replacement);
            // Skips one byte only, so a valid character right after a broken lead byte survives; a
            // cut-off E2 82 at the end yields two replacements.
            ++i;
        }
    }
    return out;
}

}  // namespace

std::string Machine::chipName(std::string_view brand) {
    brand = brand.substr(0, brand.find('\0'));
    const std::string decoded = repairedUtf8(brand);
    // A view into `decoded`, so the results are copied out before returning.
    const std::string_view text = trimmed(decoded);
    constexpr std::string_view apple = "Apple ";
    if (text.starts_with(apple)) return std::string(text.substr(apple.size()));
    if (text.find("Intel") != std::string_view::npos) return "Intel";
    return std::string(text);
}

// Compares exact bytes, not the rounded figure: 8.3 GiB shows as 8 but is not weak.
bool Machine::isWeakMemory(std::uint64_t bytes) { return bytes <= kWeakLimit; }

int Machine::memoryGigabytes(std::uint64_t bytes) {
    return saturatingRound<int>(static_cast<double>(bytes) / static_cast<double>(kGiB));
}

Machine Machine::fromFacts(std::string_view brand, std::uint64_t memoryBytes) {
    return Machine{isWeakMemory(memoryBytes), chipName(brand), memoryGigabytes(memoryBytes)};
}

std::string Machine::brandFromCpuinfo(std::string_view cpuinfo) {
    while (!cpuinfo.empty()) {
        const auto end = cpuinfo.find('\n');
        const std::string_view line = cpuinfo.substr(0, end);
        cpuinfo = end == std::string_view::npos ? std::string_view{} : cpuinfo.substr(end + 1);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        // Splitting at the first colon lets the value contain more of them. The value keeps its
        // leading space, which `chipName` trims.
        if (trimmed(line.substr(0, colon)) == "model name") return std::string(line.substr(colon + 1));
    }
    return {};
}

std::uint64_t Machine::physicalMemoryBytes(long pages, long pageSize) {
    // `sysconf` gives -1 for an unknown value, which would turn huge when cast to unsigned. The
    // resulting 0 counts as weak memory.
    if (pages < 0 || pageSize < 0) return 0;
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(pages), static_cast<std::uint64_t>(pageSize),
                               &bytes)) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return bytes;
}

const Machine& Machine::shared() {
    static const Machine machine = [] {
        std::ifstream file("/proc/cpuinfo");
        const std::string cpuinfo{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        return fromFacts(brandFromCpuinfo(cpuinfo),
                         physicalMemoryBytes(sysconf(_SC_PHYS_PAGES), sysconf(_SC_PAGE_SIZE)));
    }();
    return machine;
}

}  // namespace orvane
