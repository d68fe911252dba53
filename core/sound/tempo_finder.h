#pragma once

#include <deque>
#include <vector>

namespace orvane {

// Tempo from the autocorrelation of an onset pulse (one value per analysed block),
// re-estimated every `every` seconds over the last `memory` seconds, preferring tempos
// near `preferred`.
class TempoFinder {
public:
    struct Settings {
        double memory = 8.0;       // seconds of pulse kept
        double every = 0.5;        // seconds between estimates
        double slowest = 86.0;     // bpm
        double fastest = 172.0;    // bpm
        double preferred = 120.0;  // centre of the preference, bpm
        double spread = 1.0;       // width of the preference, octaves
        bool operator==(const Settings&) const = default;
    };

    TempoFinder();
    explicit TempoFinder(Settings settings) : settings(settings) {}

    // One pulse value and the length of its block. A block length that is not a positive
    // finite number is ignored; a value that is not finite counts as 0.
    void feed(double value, double seconds);
    // Forgets the estimate and the pulse; the block length and the time since the last
    // estimate stay.
    void reset();

    double bpm() const { return bpm_; }
    double confidence() const { return confidence_; }

    Settings settings;

private:
    void look();

    double bpm_ = 0;
    double confidence_ = 0;
    std::deque<double> pulse_;
    double step_ = 0;
    double sinceLook_ = 0;
    // Scratch for `look`, kept to avoid allocating every half second.
    std::vector<double> work_;
    std::vector<double> sums_;
    std::vector<double> lagCache_;
};

// Tempo from the intervals between all pairs of recent onsets, folded into one octave
// [slowest, 2 x slowest).
class TempoTracker {
public:
    // One onset (times increase): remembers it, forgets old ones and estimates again.
    void hit(double at);
    // Forgets onsets older than `memory` before `now`; estimates again only if any went.
    void update(double now);
    // The two steps of `hit` and `update`, for owners that drive them separately.
    // `forget` returns whether any time was removed.
    bool forget(double before);
    void guess();

    double bpm() const { return bpm_; }
    double confidence() const { return confidence_; }

    double memory = 8.0;    // seconds of onset times kept
    double slowest = 75.0;  // estimates lie in slowest ... 2 x slowest
    int minimumHits = 4;    // fewest kept onsets for an estimate

private:
    double bpm_ = 0;
    double confidence_ = 0;
    std::vector<double> hits_;
    std::vector<double> histogram_;
};

}  // namespace orvane
