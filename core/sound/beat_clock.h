#pragma once

#include <vector>

namespace orvane {

// A phase-locked beat counter: runs at a tempo it is told and pulls its phase and rate
// toward the onsets it hears. It also watches the low band and jumps half a beat when the
// bass keeps landing half-way between its beats (it was locked to the off-beat).
class BeatClock {
public:
    struct Settings {
        double window = 0.15;     // largest folded error (beats) a hit corrects once locked
        double pullUnsure = 0.5;  // share of the error one hit corrects while lock < 0.6
        double pullLocked = 0.3;  // share of the error one hit corrects while lock >= 0.6
        double rateGain = 0.03;   // rate change per beat of error and unit of anchor
        double rateRange = 0.05;  // rate stays within 1 +- rateRange
        double lowMemory = 4.0;   // time constant (s) of the low-band accumulators
        double lowTurn = 1.5;     // how many times the on-beat sum the half-way sum must exceed
        int memory = 12;          // recent hits kept for the lock
        bool operator==(const Settings&) const = default;
    };

    BeatClock();
    explicit BeatClock(Settings settings) : settings(settings) {}

    // Moves on by `seconds` at `bpm`; a tempo that is not positive (or NaN) means none and
    // forgets lock, rate, recent hits and low-band evidence, keeping phase and beats.
    void advance(double seconds, double bpm);
    // The non-negative rise (dB) of the low band over the last block.
    void listen(double lowRise, double seconds);
    // One heard onset; `anchor` (0...1) is how far it can be trusted as a beat marker.
    void hit(double strength, double anchor);

    double phase() const { return phase_; }
    int beats() const { return beats_; }
    double lock() const { return lock_; }
    double rate() const { return rate_; }

    Settings settings;

private:
    struct Hit {
        double offset;
        double strength;
        double anchor;
    };

    void limitRate();

    double phase_ = 0;
    int beats_ = 0;
    double lock_ = 0;
    double rate_ = 1.0;
    std::vector<Hit> recent_;
    double lastBPM_ = 0;
    double lowOnBeat_ = 0;
    double lowHalfway_ = 0;
};

}  // namespace orvane
