#include "core/sound/singing_detector.h"

#include <algorithm>
#include <cmath>

namespace orvane {

void SingingDetector::feed(double pitch, double seconds) {
    // A length that is no positive number would stall or rewind the history's clock.
    const double dt = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    const double p = std::isfinite(pitch) && pitch > 0 ? pitch : 0;
    time_ += dt;
    pitches_.push_back({time_, p, dt});
    cents_.push_back(p > 0 ? 1200.0 * std::log2(p) : 0.0);

    // Entries are in time order, so the old ones are all at the front.
    const double cutoff = time_ - settings.memory;
    const auto old = static_cast<std::ptrdiff_t>(
        std::find_if(pitches_.begin(), pitches_.end(), [&](const Entry& e) { return e.time > cutoff; }) -
        pitches_.begin());
    pitches_.erase(pitches_.begin(), pitches_.begin() + old);
    cents_.erase(cents_.begin(), cents_.begin() + old);

    // An entry is held when its run has lasted `heldSeconds` and every entry of the run
    // within `heldSeconds` before it lies within `heldCents` of it: the window's highest and
    // lowest pitch are followed with monotonic queues, so the walk stays linear.
    double voicedSum = 0, heldSum = 0;
    size_t runStart = 0, windowStart = 0, hiHead = 0, loHead = 0;
    highest_.clear();
    lowest_.clear();
    for (size_t k = 0; k < pitches_.size(); ++k) {
        const Entry& e = pitches_[k];
        if (!(e.pitch > 0)) {
            runStart = windowStart = k + 1;
            highest_.clear();
            lowest_.clear();
            hiHead = loHead = 0;
            continue;
        }
        voicedSum += e.seconds;
        while (highest_.size() > hiHead && cents_[highest_.back()] <= cents_[k]) highest_.pop_back();
        highest_.push_back(k);
        while (lowest_.size() > loHead && cents_[lowest_.back()] >= cents_[k]) lowest_.pop_back();
        lowest_.push_back(k);
        while (windowStart < k && pitches_[windowStart].time < e.time - settings.heldSeconds) ++windowStart;
        while (highest_[hiHead] < windowStart) ++hiHead;
        while (lowest_[loHead] < windowStart) ++loHead;

        if (e.time - pitches_[runStart].time < settings.heldSeconds) continue;
        const bool steady = cents_[highest_[hiHead]] - cents_[k] <= settings.heldCents &&
                            cents_[k] - cents_[lowest_[loHead]] <= settings.heldCents;
        if (steady) heldSum += e.seconds;
    }

    const double span = std::min(time_, settings.memory);
    voiced_ = span > 0 ? std::min(voicedSum / span, 1.0) : 0;
    held_ = voicedSum > 0 ? heldSum / voicedSum : 0;
}

}  // namespace orvane
