#pragma once

#include <deque>
#include <span>

#include "core/sound/sound_reactor.h"

namespace orvane {

// Meters one stem by itself: a smoothed level 0...1 and a hit on each onset, with the
// reactor's follower and onset statistics tuned for single tracks.
class StemMeter {
public:
    struct Reading {
        double level = 0;
        bool hit = false;
        bool operator==(const Reading&) const = default;
    };

    StemMeter();
    // Keeps the reactor's settings but for a lower gate, a quicker release and a more
    // eager onset rule.
    explicit StemMeter(const SoundReactor::Settings& settings);

    // One block of the track: its level in dB and its length.
    Reading feed(double decibels, double seconds);

    // Level of a block of samples: 20 log10 of its RMS, never below -120 (an empty block).
    static double decibels(std::span<const float> samples);

private:
    SoundReactor::Follower follower_;
    SoundReactor::OnsetDetector onsets_;
    std::deque<double> recent_;  // the last four block levels, dB
    double previous_ = -120;
    double time_ = 0;
    SoundReactor::Settings settings_;
};

}  // namespace orvane
