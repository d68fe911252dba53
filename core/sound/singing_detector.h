#pragma once

#include <cstddef>
#include <vector>

namespace orvane {

// Tells singing from speech by how long the voice holds its pitch: over the last `memory`
// seconds, the share of time that had a pitch and the share of that time held within
// `heldCents` for at least `heldSeconds`.
class SingingDetector {
public:
    struct Settings {
        double memory = 1;          // s of pitch history
        double heldCents = 50;      // largest deviation still counted as the same note
        double heldSeconds = 0.15;  // how long a pitch must have lasted to count as held
        bool operator==(const Settings&) const = default;
    };

    struct Entry {
        double time = 0;   // end of the block
        double pitch = 0;  // Hz, 0 = none
        double seconds = 0;
        bool operator==(const Entry&) const = default;
    };

    SingingDetector();
    explicit SingingDetector(Settings settings) : settings(settings) {}

    // One block's pitch in Hz (0 or less for none) and its length.
    void feed(double pitch, double seconds);

    double voiced() const { return voiced_; }
    double held() const { return held_; }
    const std::vector<Entry>& pitches() const { return pitches_; }

    Settings settings;

private:
    std::vector<Entry> pitches_;
    // Per entry 1200 × log2(pitch), so the held test compares differences of cents; and the
    // scratch of the window extremes, kept between feeds to avoid allocating.
    std::vector<double> cents_;
    std::vector<size_t> highest_, lowest_;
    double time_ = 0;
    double voiced_ = 0;
    double held_ = 0;
};

inline SingingDetector::SingingDetector() : SingingDetector(Settings{}) {}

}  // namespace orvane
