/*
 * Estimates tempo along two independent paths. TempoFinder buffers a pulse sampled once per block;
 * feed trims the buffer and periodically runs look, which strips the slow part of the pulse,
 * scores candidate beat lags by autocorrelation and refines the winner. TempoTracker keeps onset
 * times instead, and guess turns their pairwise intervals into votes in a tempo histogram. Both
 * set bpm and confidence to 0 when there is too little to go on.
 */
#include "core/sound/tempo_finder.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/numeric.h"

namespace orvane {

TempoFinder::TempoFinder() : TempoFinder(Settings()) {}

void TempoFinder::feed(double value, double seconds) {
    // A zero or broken block length would divide by zero below and stall the clock of
    // estimates; such a block says nothing about time.
    if (!(seconds > 0) || !std::isfinite(seconds)) return;
    // One NaN would enter the prefix sums in look and spoil the local means after it.
    if (!std::isfinite(value)) value = 0;
    // look converts lags to seconds with this latest length for the whole buffer, so block lengths
    // need to stay steady.
    step_ = seconds;
    pulse_.push_back(value);
    const auto keep = saturatingCast<long long>(settings.memory / seconds);
    while (!pulse_.empty() && static_cast<long long>(pulse_.size()) > keep) pulse_.pop_front();
    sinceLook_ += seconds;
    if (sinceLook_ >= settings.every) {
        sinceLook_ = 0;
        look();
    }
}

void TempoFinder::reset() {
    bpm_ = 0;
    confidence_ = 0;
    pulse_.clear();
}

void TempoFinder::look() {
    const auto n = static_cast<long long>(pulse_.size());
    // With the default 8 s of memory an estimate needs at least 4 s of pulse.
    if (!(step_ > 0) || !(static_cast<double>(n) * step_ >= 0.5 * settings.memory)) {
        bpm_ = 0;
        confidence_ = 0;
        return;
    }

    // Detrend against a half-second local mean and keep only the rises.
    const long long h = std::max<long long>(saturatingCast<long long>(0.25 / step_), 1);
    // sums_[d] is the total of the first d values, so a window's mean takes one subtraction
    // whatever its width.
    sums_.assign(static_cast<size_t>(n) + 1, 0.0);
    for (long long d = 0; d < n; ++d) sums_[d + 1] = sums_[d] + pulse_[d];
    work_.resize(static_cast<size_t>(n));
    double mean = 0;
    for (long long d = 0; d < n; ++d) {
        const long long lo = std::max(d - h, 0LL);
        const long long hi = std::min(d + h + 1, n);
        const double local = (sums_[hi] - sums_[lo]) / static_cast<double>(hi - lo);
        work_[d] = std::max(pulse_[d] - local, 0.0);
        mean += work_[d];
    }
    mean /= static_cast<double>(n);
    double energy = 0;
    for (double& r : work_) {
        r -= mean;
        energy += r * r;
    }
    // A flat pulse leaves nothing after detrending, and corr divides by this energy.
    if (energy <= 1e-9) {
        bpm_ = 0;
        confidence_ = 0;
        return;
    }

    // Each lag's correlation is needed up to four times (k, 2k, k/2, 4k): computed once.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    lagCache_.assign(static_cast<size_t>(n), nan);
    auto corr = [&](long long k) -> double {
        if (k < 1 || k >= n) return 0.0;
        double& cached = lagCache_[k];
        if (std::isnan(cached)) {
            // Four running sums, so that the adds need not wait on each other.
            const double* x = work_.data();
            double lanes[4] = {0, 0, 0, 0};
            long long d = k;
            for (; d + 4 <= n; d += 4)
                for (int j = 0; j < 4; ++j) lanes[j] += x[d + j] * x[d + j - k];
            double s = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
            for (; d < n; ++d) s += x[d] * x[d - k];
            // Longer lags overlap in fewer products, so the sum is scaled up to match: with n =
            // 400 and k = 100, 300 products are weighted by 4/3.
            cached = s / energy * static_cast<double>(n) / static_cast<double>(n - k);
        }
        return cached;
    };

    const long long kmin = std::max(saturatingCast<long long>(60 / settings.fastest / step_), 0LL);
    // Beyond 2n every term is 0, so the search need not run further (bounds odd settings).
    const long long kmax = std::min(saturatingCast<long long>(60 / settings.slowest / step_), 2 * n);
    double best = -std::numeric_limits<double>::infinity();
    long long bestLag = -1;
    for (long long k = kmin; k <= kmax; ++k) {
        // u is the distance from the preferred tempo in octaves: at 0.02 s blocks, lag 25 is 120
        // bpm, so u = 0 and p = 1.
        const double u = std::log2((60 / (step_ * static_cast<double>(k))) / settings.preferred);
        const double p = std::exp(-0.5 * (u / settings.spread) * (u / settings.spread));
        double r = corr(k) + 0.5 * corr(2 * k) + 0.5 * corr(4 * k);
        if (k >= 2) r += 0.5 * corr(k / 2);
        const double score = p * r;
        if (score > best) {
            best = score;
            bestLag = k;
        }
    }
    // With no usable lag the previous estimate stands.
    if (bestLag < 1) return;

    const double c = corr(bestLag);
    long long lag = bestLag;
    double factor = 1;
    // The same peak at twice the lag halves the rounding error of whole blocks; factor turns the
    // result back into the beat's own tempo.
    if (corr(2 * bestLag) > c) {
        lag = 2 * bestLag;
        factor = 2;
    }
    const double a = corr(lag - 1);
    const double b = corr(lag);
    const double c2 = corr(lag + 1);
    const double den = c2 + a - 2 * b;
    // Vertex of the parabola through the three points, valid only where they curve downwards. For
    // 0.7, 0.9, 0.8 around lag 50, delta is 0.17; at 0.02 s blocks with factor 2 that gives 119.6
    // bpm.
    const double delta = den < 0 ? std::clamp(0.5 * (a - c2) / den, -0.5, 0.5) : 0.0;
    bpm_ = 60 / (step_ * (static_cast<double>(lag) + delta)) * factor;
    confidence_ = std::clamp(c, 0.0, 1.0);
}

void TempoTracker::hit(double at) {
    hits_.push_back(at);
    forget(at - memory);
    guess();
}

void TempoTracker::update(double now) {
    if (forget(now - memory)) guess();
}

bool TempoTracker::forget(double before) {
    const auto old = hits_.size();
    std::erase_if(hits_, [before](double t) { return t < before; });
    return hits_.size() != old;
}

void TempoTracker::guess() {
    bpm_ = 0;
    confidence_ = 0;
    // A non-positive octave would never fold; an enormous one would need an enormous
    // histogram. Neither is a tempo.
    if (!(slowest > 0) || !(slowest <= 1e6)) return;
    if (static_cast<long long>(hits_.size()) < minimumHits) return;

    const long long bins = saturatingCast<long long>(2 * slowest - slowest) + 1;
    histogram_.assign(static_cast<size_t>(bins), 0.0);
    double total = 0;
    const auto count = hits_.size();
    for (size_t i = 0; i < count; ++i) {
        for (size_t j = i + 1; j < count; ++j) {
            const double m = hits_[j] - hits_[i];
            if (!(m >= 0.2 && m <= 2.0)) continue;
            // Folding by octaves: 0.25 s is 240 bpm, which becomes 120 when slowest is 75.
            double t = 60 / m;
            while (t >= 2 * slowest) t /= 2;
            while (t < slowest) t *= 2;
            // A tempo just under twice slowest rounds up to the last bin, hence the extra one in
            // bins.
            const long long b = saturatingRound<long long>(t - slowest);
            const double w = 1.0 / static_cast<double>(j - i);
            // Neighbouring bins share each vote, so two equal votes for 119 and 120 bpm lift both
            // bins to 1.5 votes.
            static constexpr double kSpread[5] = {0.25, 0.5, 1.0, 0.5, 0.25};
            for (int o = -2; o <= 2; ++o) {
                const long long bin = b + o;
                if (bin >= 0 && bin < bins) histogram_[bin] += kSpread[o + 2] * w;
            }
            total += w;
        }
    }
    if (!(total > 0)) return;
    const auto top = std::max_element(histogram_.begin(), histogram_.end());
    bpm_ = slowest + static_cast<double>(top - histogram_.begin());
    // A pair adds at most w to one bin, so the ratio reaches 1 when all counted pairs agree.
    confidence_ = std::min(*top / total, 1.0);
}

}  // namespace orvane
