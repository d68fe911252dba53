/*
 * Follows the level block by block and counts short bursts that have the right shape. feed()
 * updates the room floor, then advances a pending burst or looks for a new onset, and isBurst()
 * judges the spectrum's rise against the blocks before the onset. A burst is counted only when it
 * ends, so claps() and take() lag behind the sound. The block history is written last, so an onset
 * is compared with earlier blocks only.
 */
#include "core/sound/clap_detector.h"

#include <algorithm>
#include <cmath>

namespace orvane {

ClapDetector::ClapDetector() : ClapDetector(Settings()) {}

ClapDetector::Settings::Settings(double sensitivity) {
    const double s = std::isnan(sensitivity) ? 1.0 : std::clamp(sensitivity, 0.0, 1.0);
    // x runs from -0.5 to 0.5, so a sensitivity of 1 gives an attack of 9 dB and 12 dB above the
    // room. lowShare, decayTime, body and gap keep their defaults.
    const double x = s - 0.5;
    attack = 14 - 10 * x;
    aboveRoom = 18 - 12 * x;
    highShare = 0.6 - 0.2 * x;
    spread = 0.5 - 0.3 * x;
    decay = 12 - 6 * x;
    loud = 50 - 10 * x;
    flatness = 0.12 - 0.1 * x;
}

int ClapDetector::take() {
    const int n = claps_;
    claps_ = 0;
    return n;
}

void ClapDetector::feed(double decibels, std::span<const double> spectrum, std::span<const double> centres,
                        double flatness, double seconds) {
    time_ += seconds;

    // Room floor: falls quickly, rises by at most one decibel a second.
    const double f = floor_.value_or(decibels);
    const double d = decibels - f;
    // A 0.01 s block closes 4% of a downward gap but climbs at most 0.01 dB, so a clap hardly
    // lifts the floor. The tests below use f and d, taken before this update.
    floor_ = decibels < f ? f + std::min(4 * seconds, 1.0) * d : f + std::min(seconds, d);

    // Remembered up front so that the block which ends a burst cannot also open the next one.
    const bool wasPending = hasPending_;
    if (hasPending_) {
        Burst& b = pending_;
        if (decibels > b.peak) {
            b.peak = decibels;
            b.flatness = flatness;
        }
        b.blocks += 1;
        // The shape may also show in the first two blocks after the onset.
        if (b.blocks <= 2 && !b.shaped) b.shaped = isBurst(spectrum, b.before, centres);
        // The second test accepts a slightly smaller fall once the level is back near its start.
        // With base 40, peak 53 and decay 12, the first needs 41 dB, the second 43.
        const bool ended = decibels <= b.peak - settings.decay ||
                           (b.peak - b.base >= settings.decay && decibels <= b.base + 3);
        if (ended) {
            hasPending_ = false;
            // The onset block is not in b.blocks, which starts at 0 and grows with each later
            // block.
            const bool body = b.blocks >= settings.body || b.peak - b.room >= settings.loud;
            if (body && b.flatness >= settings.flatness && b.shaped) {
                claps_ += 1;
                lastClap_ = b.time;
            }
        } else if (time_ - b.time > settings.decayTime) {
            hasPending_ = false;
        }
    }

    if (!wasPending && time_ - lastClap_ >= settings.gap && recentCount_ > 0) {
        double base = recentLevels_[0];
        for (int k = 1; k < recentCount_; ++k) base = std::max(base, recentLevels_[k]);
        // Needs three earlier blocks with as many bins as this one; after a change of spectrum
        // size, no burst opens until the history has refilled.
        bool spectraFit = recentCount_ == 3;
        for (int k = 0; k < recentCount_ && spectraFit; ++k)
            spectraFit = recentSpectra_[k].size() == spectrum.size();
        if (decibels - base >= settings.attack && d >= settings.aboveRoom && spectraFit) {
            Burst& b = pending_;
            b.time = time_;
            b.peak = decibels;
            b.base = base;
            b.room = f;
            b.blocks = 0;
            b.flatness = flatness;
            b.before.assign(recentSpectra_[0].begin(), recentSpectra_[0].end());
            for (int k = 1; k < 3; ++k)
                for (size_t i = 0; i < b.before.size(); ++i)
                    b.before[i] = std::max(b.before[i], recentSpectra_[k][i]);
            b.shaped = isBurst(spectrum, b.before, centres);
            hasPending_ = true;
        }
    }

    // The ring slots are in no particular order; every reader takes maxima only.
    recentLevels_[recentNext_] = decibels;
    recentSpectra_[recentNext_].assign(spectrum.begin(), spectrum.end());
    recentNext_ = (recentNext_ + 1) % 3;
    recentCount_ = std::min(recentCount_ + 1, 3);
}

bool ClapDetector::isBurst(std::span<const double> spectrum, std::span<const double> before,
                           std::span<const double> centres) const {
    if (spectrum.empty() || before.size() != spectrum.size()) return false;
    double total = 0;
    double low = 0;
    double high = 0;
    int highBins = 0;
    int rising = 0;
    for (size_t k = 0; k < spectrum.size(); ++k) {
        // The rise is taken in linear power, so 20 dB to 30 dB counts as 1000 - 100 = 900. Bins
        // that fell count as 0 and cannot offset others.
        const double r = std::max(std::pow(10.0, spectrum[k] / 10) - std::pow(10.0, before[k] / 10), 0.0);
        total += r;
        const bool hasCentre = k < centres.size();
        if (!hasCentre || centres[k] < 300) low += r;
        if (hasCentre && centres[k] >= 700 && centres[k] <= 10000) {
            highBins += 1;
            high += r;
            // Counting bins as well as power keeps one strong bin from passing as broadband: of 10
            // high bins, 5 must rise at the default spread.
            if (spectrum[k] - before[k] >= 6) rising += 1;
        }
    }
    return total > 0 && highBins > 0 && high / total >= settings.highShare &&
           low / total <= settings.lowShare && static_cast<double>(rising) / highBins >= settings.spread;
}

}  // namespace orvane
