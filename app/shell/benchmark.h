#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/window/interval_stats.h"

namespace orvane {

// The `--bench` run: steps the stress swarm through window counts, collects one tick summary
// per second at each, and prints a table at the end.
struct Benchmark {
    // What one recorded second asks of the shell.
    struct Step {
        enum class Kind { measuring, count, done };
        Kind kind = Kind::measuring;
        // The swarm size to move to, for `count`.
        std::int64_t count = 0;

        static Step measuring() { return {}; }
        static Step moveTo(std::int64_t n) { return {Kind::count, n}; }
        static Step done() { return {Kind::done, 0}; }
        bool operator==(const Step&) const = default;
    };

    std::vector<std::int64_t> counts;
    double secondsPerStep = 6;
    std::size_t index = 0;
    std::vector<IntervalStats::Summary> samples;
    std::vector<std::pair<std::int64_t, std::vector<IntervalStats::Summary>>> results;

    Benchmark(std::vector<std::int64_t> counts, double secondsPerStep)
        : counts(std::move(counts)), secondsPerStep(secondsPerStep) {}

    // The count being measured; 0 once every count is done or when there are none.
    std::int64_t currentCount() const { return index < counts.size() ? counts[index] : 0; }
    Step record(const IntervalStats::Summary& summary);
    // An empty line, the header and one row per measured count, joined by line feeds.
    std::string report() const;
};

}  // namespace orvane
