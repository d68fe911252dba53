#pragma once

#include <cstdint>

namespace orvane {

// The published SplitMix64 generator. Planners and dealers depend on the exact sequence a
// seed gives, so the arithmetic here must never change.
struct SplitMix64 {
    std::uint64_t state = 0;

    constexpr SplitMix64() = default;
    // The seed is taken as the state unchanged.
    constexpr explicit SplitMix64(std::uint64_t seed) : state(seed) {}

    // One step: the next 64-bit output.
    constexpr std::uint64_t next() {
        state += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // One step turned into a uniform number in [0, 1): the top 53 bits of the output.
    constexpr double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

    bool operator==(const SplitMix64&) const = default;
};

}  // namespace orvane
