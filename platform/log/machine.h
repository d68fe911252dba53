#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

// Facts about this computer that choose lighter defaults on small machines and that the
// settings window shows.
struct Machine {
    bool isWeak = false;  // at most 8 GiB of physical memory
    std::string chip;     // the processor's name, short form
    int memoryGB = 0;     // physical memory in GiB, rounded

    bool operator==(const Machine&) const = default;

    // This computer, read once from /proc/cpuinfo and sysconf; safe from any thread.
    static const Machine& shared();

    static Machine fromFacts(std::string_view brand, std::uint64_t memoryBytes);

    // "Apple X" gives "X"; a name with "Intel" anywhere gives "Intel"; else the name itself.
    // Text past a zero byte is ignored, invalid UTF-8 is replaced and white space trimmed.
    static std::string chipName(std::string_view brand);
    static bool isWeakMemory(std::uint64_t bytes);
    // Bytes in GiB, rounded half away from zero.
    static int memoryGigabytes(std::uint64_t bytes);

    // The first "model name" value of /proc/cpuinfo text; empty when there is none.
    static std::string brandFromCpuinfo(std::string_view cpuinfo);
    // pages × page size; 0 when either is unknown (negative), saturated on overflow.
    static std::uint64_t physicalMemoryBytes(long pages, long pageSize);
};

}  // namespace orvane
