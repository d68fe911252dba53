/*
 * Scores detections against a known signal in three independent ways: onsets, pitches and trends.
 * The onset and pitch passes walk the input once and fill counts plus a list of errors, from which
 * the ratio, median and spread functions are worked out later on sorted copies, so the lists keep
 * their played order. The trend pass returns its share directly. Nothing is kept between calls.
 */
#include "core/sound/sound_score.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// NaN has to go before sorting, because it breaks the ordering that std::sort relies on.
std::vector<double> sortedFinite(std::span<const double> times) {
    std::vector<double> out;
    out.reserve(times.size());
    for (double t : times)
        if (std::isfinite(t)) out.push_back(t);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

double SoundScore::Hits::recall() const { return played <= 0 ? 1.0 : static_cast<double>(found) / played; }

std::optional<double> SoundScore::Hits::medianLatency() const {
    if (latencies.empty()) return std::nullopt;
    std::vector<double> sorted = latencies;
    std::sort(sorted.begin(), sorted.end());
    // With four latencies this is index 2, the third smallest; no average is taken.
    return sorted[sorted.size() / 2];
}

std::optional<double> SoundScore::Hits::jitter() const {
    const size_t n = latencies.size();
    if (n < 3) return std::nullopt;
    std::vector<double> sorted = latencies;
    std::sort(sorted.begin(), sorted.end());
    // Integer division picks the ranks: ten values use indices 9 and 1, three values use 2 and 0,
    // which is the full range.
    return sorted[9 * n / 10] - sorted[n / 10];
}

double SoundScore::Pitch::coverage() const {
    return played <= 0 ? 1.0 : static_cast<double>(called) / played;
}

std::optional<double> SoundScore::Pitch::medianCents() const {
    if (cents.empty()) return std::nullopt;
    std::vector<double> sorted;
    sorted.reserve(cents.size());
    for (double c : cents) sorted.push_back(std::abs(c));
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
}

int SoundScore::Pitch::wrong() const {
    return static_cast<int>(
        std::count_if(cents.begin(), cents.end(), [](double c) { return std::abs(c) > 150; }));
}

SoundScore::Hits SoundScore::hits(std::span<const double> played, std::span<const double> found, double early,
                                  double late, double merge) {
    std::vector<double> kept;
    // The distance is measured from the last onset kept, not the last one seen: with a merge of
    // 0.1, onsets at 0, 0.06 and 0.12 leave 0 and 0.12.
    for (double t : sortedFinite(played))
        if (kept.empty() || t - kept.back() >= merge) kept.push_back(t);

    const std::vector<double> detected = sortedFinite(found);
    std::vector<bool> used(detected.size(), false);
    Hits result(static_cast<int>(kept.size()));
    // Both lists rise, so detections too early for this onset are too early for the later ones and
    // are never visited again.
    size_t start = 0;
    for (double t : kept) {
        while (start < detected.size() && detected[start] < t - early) ++start;
        // Takes the earliest free detection in the window, even if a later one is closer; marking
        // it used stops it from serving two onsets.
        for (size_t k = start; k < detected.size() && detected[k] <= t + late; ++k) {
            if (used[k]) continue;
            used[k] = true;
            result.found += 1;
            result.latencies.push_back(detected[k] - t);
            break;
        }
    }
    result.extra = static_cast<int>(std::count(used.begin(), used.end(), false));
    return result;
}

SoundScore::Pitch SoundScore::pitch(std::span<const std::pair<double, double>> pairs) {
    Pitch result;
    for (const auto& [played, called] : pairs) {
        // Written as a negation so that NaN counts as no pitch too.
        if (!(played > 0)) continue;
        result.played += 1;
        if (!(called > 0)) continue;
        result.called += 1;
        // Signed error, with an octave being 1200 cents: 440 played and 880 called gives +1200.
        result.cents.push_back(1200 * std::log2(called / played));
    }
    return result;
}

std::optional<double> SoundScore::trend(std::span<const std::pair<double, double>> pairs) {
    int kept = 0;
    int agree = 0;
    for (const auto& [played, measured] : pairs) {
        if (played == 0) continue;
        kept += 1;
        // The product is positive only when both trends have the same sign; the margin keeps a
        // weak reading from agreeing, as 1 played and 0.04 measured does not.
        if (played * measured > 0.05) agree += 1;
    }
    if (kept == 0) return std::nullopt;
    return static_cast<double>(agree) / kept;
}

}  // namespace orvane
