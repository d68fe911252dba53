#pragma once

#include <optional>

namespace orvane {

// Sums up display ticks per period: tick rate, work time and hitches (gaps much longer than
// expected).
class IntervalStats {
public:
    struct Summary {
        double ticksPerSecond = 0;
        double averageWorkMs = 0;
        double maxWorkMs = 0;
        int hitches = 0;
        bool operator==(const Summary&) const = default;
    };

    explicit IntervalStats(double expectedInterval) : expectedInterval_(expectedInterval) {}

    double expectedInterval() const { return expectedInterval_; }

    // Records one tick at `time` (seconds) whose work took `work` seconds; returns the summary
    // of the period this tick closes. The first tick only opens the first period.
    std::optional<Summary> record(double time, double work, double period);

private:
    double expectedInterval_;
    std::optional<double> windowStart_;
    std::optional<double> lastTick_;
    int ticks_ = 0;
    double workTotal_ = 0;
    double workMax_ = 0;
    int hitches_ = 0;
};

}  // namespace orvane
