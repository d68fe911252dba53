/*
 * Turns block levels of one track into a smoothed level and hits. Each block level enters a short
 * moving average; that average drives the follower for the level, and its rise since the previous
 * block is tested against running statistics for a hit. Blocks must come in order, since time is
 * the sum of their lengths.
 */
#include "core/sound/stem_meter.h"

#include <algorithm>
#include <cmath>

namespace orvane {

StemMeter::StemMeter() : StemMeter(SoundReactor::Settings()) {}

StemMeter::StemMeter(const SoundReactor::Settings& settings) : settings_(settings) {
    settings_.gate = 6.0;
    settings_.release = 0.12;
    settings_.onsetDeviations = 2.0;
    settings_.onsetGap = 0.06;
}

double StemMeter::decibels(std::span<const float> samples) {
    if (samples.empty()) return -120;
    double sum = 0;
    for (float x : samples) sum += static_cast<double>(x) * x;
    const double rms = std::sqrt(sum / static_cast<double>(samples.size()));
    // fmax also turns a NaN into the floor.
    return 20 * std::log10(std::fmax(rms, 1e-6));
}

StemMeter::Reading StemMeter::feed(double decibels, double seconds) {
    time_ += seconds;
    recent_.push_back(decibels);
    if (recent_.size() > 4) recent_.pop_front();
    double m = 0;
    for (double d : recent_) m += d;
    m /= static_cast<double>(recent_.size());

    const double r = follower_.feed(m, seconds, settings_);
    // Falls count as zero, so they lower the running mean instead of being learned as changes.
    const double rise = std::max(m - previous_, 0.0);
    previous_ = m;

    // A rise of 3 dB in a four-block average takes a new block 12 dB above the one that drops out.
    const bool hit = rise > 0.001 && r > 0 && m > -60 && rise >= 3 &&
                     rise > onsets_.mean + settings_.onsetDeviations * onsets_.deviation &&
                     time_ - onsets_.last >= settings_.onsetGap;
    if (hit) onsets_.last = time_;

    // Learned after the test, so an onset does not raise its own threshold. The cap keeps a block
    // longer than half a second from overshooting.
    const double a = std::min(2 * seconds, 1.0);
    onsets_.mean += a * (rise - onsets_.mean);
    onsets_.deviation += a * (std::abs(rise - onsets_.mean) - onsets_.deviation);
    return {follower_.level, hit};
}

}  // namespace orvane
