#pragma once

#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace orvane {

// How well the sound analysis heard a signal whose content is known: detected onsets,
// pitches and trends against what was played.
struct SoundScore {
    struct Hits {
        int played = 0;  // played onsets, after merging those that lie close together
        int found = 0;   // played onsets matched by a detection
        int extra = 0;   // detections that matched nothing
        // Seconds from each matched played onset to its detection (negative: early), in
        // the order of the played onsets.
        std::vector<double> latencies;

        Hits() = default;
        explicit Hits(int played) : played(played) {}

        // found / played; 1 when nothing was played.
        double recall() const;
        // The upper middle of the sorted latencies.
        std::optional<double> medianLatency() const;
        // Spread between the 90th and the 10th percentile; needs three latencies.
        std::optional<double> jitter() const;

        bool operator==(const Hits&) const = default;
    };

    struct Pitch {
        int played = 0;             // moments at which a pitch was played
        int called = 0;             // of those, moments at which a pitch was reported
        std::vector<double> cents;  // error of each reported pitch

        // called / played; 1 when nothing was played.
        double coverage() const;
        // The upper middle of the sorted absolute errors.
        std::optional<double> medianCents() const;
        // Errors beyond 150 cents.
        int wrong() const;

        bool operator==(const Pitch&) const = default;
    };

    // Matches detections to played onsets (both in seconds, any order): a detection may come
    // up to `early` before and `late` after; played onsets closer than `merge` count as one.
    // Times that are not finite are ignored.
    static Hits hits(std::span<const double> played, std::span<const double> found, double early, double late,
                     double merge);
    // Pairs (played, called) of frequencies; 0 or less means none.
    static Pitch pitch(std::span<const std::pair<double, double>> pairs);
    // Pairs (played, measured) of trends: the share of played trends that the measured one
    // follows clearly; none when nothing was played.
    static std::optional<double> trend(std::span<const std::pair<double, double>> pairs);
};

}  // namespace orvane
