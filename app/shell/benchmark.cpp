/*
 * Gathers tick summaries into one batch per window count and turns the batches into a text table.
 * The caller feeds `record` and obeys the step it returns; once that is `done`, `report` has a row
 * for each count.
 */
#include "app/shell/benchmark.h"

#include <algorithm>
#include <cstdio>

namespace orvane {

Benchmark::Step Benchmark::record(const IntervalStats::Summary& summary) {
    samples.push_back(summary);
    // The limit counts samples, not time: with 6, five calls return here and the sixth closes the
    // step; 2.5 would take three.
    if (static_cast<double>(samples.size()) < secondsPerStep) return Step::measuring();
    results.emplace_back(currentCount(), std::move(samples));
    samples.clear();
    index += 1;
    if (index < counts.size()) return Step::moveTo(counts[index]);
    return Step::done();
}

std::string Benchmark::report() const {
    std::string out = "\nwindows | display fps | update ms avg | update ms max | hitches/s";
    for (const auto& [count, list] : results) {
        if (list.empty()) continue;
        double fps = 0, average = 0, maximum = 0, hitches = 0;
        for (const auto& s : list) {
            fps += s.ticksPerSecond;
            average += s.averageWorkMs;
            maximum = std::max(maximum, s.maxWorkMs);
            hitches += s.hitches;
        }
        const double n = static_cast<double>(list.size());
        char row[160];
        std::snprintf(row, sizeof row, "%7lld | %11.1f | %13.2f | %13.2f | %9.1f",
                      static_cast<long long>(count), fps / n, average / n, maximum, hitches / n);
        out += "\n";
        out += row;
    }
    return out;
}

}  // namespace orvane
