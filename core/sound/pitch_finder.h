#pragma once

#include <optional>
#include <span>
#include <string>

namespace orvane {

// Fundamental frequency of a short buffer by the cumulative-mean-normalised difference
// (YIN) lag search, and the names of notes.
struct PitchFinder {
    struct Pitch {
        double frequency = 0;  // Hz
        double clarity = 0;    // 0…1, 1 = perfectly periodic
        bool operator==(const Pitch&) const = default;
    };

    PitchFinder() = delete;

    // None for buffers too short for the lag range, near-silence, signals without a clear
    // period, and for bounds that give no lag range (not positive, not finite, lowest not
    // below highest, or highest above the sample rate).
    static std::optional<Pitch> find(std::span<const float> samples, double sampleRate, double lowest,
                                     double highest, double threshold);

    // Nearest equal-tempered note with its octave ("A4"); "—" for a frequency not above 0.
    static std::string note(double frequency);
};

}  // namespace orvane
