#pragma once

#include <cstdint>

namespace orvane {

// The alignment tick of snaps. Desktop Linux has no haptic device to play it on; the count
// lets tests and diagnostics see that a tick was asked for. Main thread only.
class Haptics {
public:
    static void alignment() { ++count_; }
    static std::int64_t count() { return count_; }

private:
    static inline std::int64_t count_ = 0;
};

}  // namespace orvane
