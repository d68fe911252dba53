/*
 * Keeps a beat position as a whole count plus a phase, moved on by time and corrected by sound.
 * advance() runs the phase and must have received a positive tempo before listen() has any effect.
 * hit() nudges phase and rate toward an onset and computes the lock, which listen() needs at 0.5
 * or more before it shifts by half a beat.
 */
#include "core/sound/beat_clock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvane {

BeatClock::BeatClock() : BeatClock(Settings()) {}

void BeatClock::limitRate() {
    rate_ = std::min(rate_, 1 + settings.rateRange);
    rate_ = std::max(rate_, 1 - settings.rateRange);
}

void BeatClock::advance(double seconds, double bpm) {
    if (!(bpm > 0)) {
        lock_ = 0;
        rate_ = 1;
        lowOnBeat_ = 0;
        lowHalfway_ = 0;
        lastBPM_ = 0;
        recent_.clear();
        return;
    }
    // A tempo change is absorbed by the rate as far as the range allows, so the beat does
    // not leap.
    if (lastBPM_ > 0 && bpm != lastBPM_) {
        // Keeps rate times tempo constant: going from 120 to 125 turns a rate of 1 into 0.96,
        // still 120 beats a minute. Going to 150 would need 0.8, which limitRate() raises to 0.95
        // by default.
        rate_ = rate_ * lastBPM_ / bpm;
        limitRate();
    }
    lastBPM_ = bpm;
    // A span that is no finite number would leave no phase to wrap; it moves nothing.
    const double step = seconds * bpm / 60 * rate_;
    if (std::isfinite(step)) phase_ += step;
    if (phase_ >= 1) {
        const double whole = std::floor(phase_);
        phase_ -= whole;
        beats_ += static_cast<int>(std::min(whole, 1e9));
    }
}

void BeatClock::listen(double lowRise, double seconds) {
    if (!(lastBPM_ > 0)) return;
    const double keep = std::exp(-seconds / settings.lowMemory);
    lowOnBeat_ *= keep;
    lowHalfway_ *= keep;
    if (std::min(phase_, 1 - phase_) < 0.125) lowOnBeat_ += lowRise;
    if (std::abs(phase_ - 0.5) < 0.125) lowHalfway_ += lowRise;
    if (lock_ >= 0.5 && lowHalfway_ > 3 && lowOnBeat_ * settings.lowTurn < lowHalfway_) {
        phase_ += 0.5;
        if (phase_ >= 1) {
            phase_ -= 1;
            beats_ += 1;
        }
        // Stored offsets and low-band sums must follow the shift: a hit at 0.1 now lies at -0.4.
        // Unswapped sums could trigger another shift on the next call.
        for (Hit& h : recent_) h.offset += h.offset >= 0 ? -0.5 : 0.5;
        std::swap(lowOnBeat_, lowHalfway_);
    }
}

void BeatClock::hit(double strength, double anchor) {
    const double offset = phase_ < 0.5 ? phase_ : phase_ - 1;
    recent_.push_back({offset, strength, anchor});
    while (!recent_.empty() && static_cast<long long>(recent_.size()) > settings.memory)
        recent_.erase(recent_.begin());

    // cos(4 pi offset) counts hits on the beat and half-way between beats alike.
    double s = 0;
    double w = 0;
    for (const Hit& h : recent_) {
        const double weight = h.strength * h.anchor;
        s += weight * std::cos(4 * std::numbers::pi * h.offset);
        w += weight;
    }
    lock_ = (recent_.size() >= 4 && w > 0 && s / w >= 0) ? s / w : 0;

    // The error is measured to the nearest half beat, so an off-beat hit at 0.4 counts as -0.1.
    double error = offset;
    if (offset > 0.25)
        error = offset - 0.5;
    else if (offset < -0.25)
        error = offset + 0.5;

    if (std::abs(error) > settings.window && lock_ >= 0.3) return;
    const double pull = lock_ >= 0.6 ? settings.pullLocked : settings.pullUnsure;
    phase_ -= (0.7 * anchor + 0.3) * std::max(strength, 0.3) * error * pull;
    if (phase_ < 0) {
        phase_ += 1;
        beats_ -= 1;
    } else if (phase_ >= 1) {
        phase_ -= 1;
        beats_ += 1;
    }
    // A positive error means the clock is ahead, so the rate drops; an anchor of 0 leaves it
    // alone.
    rate_ -= anchor * error * settings.rateGain;
    limitRate();
}

}  // namespace orvane
