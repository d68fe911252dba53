/*
 * Steadies boxes between frames by matching each one to a remembered track of the same kind and
 * filtering its centre and size separately. The filter smooths slow movement strongly and follows
 * fast movement closely.
 */
#include "core/window/box_smoother.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvane {

namespace {

// Share of the way to move in one step: a cutoff of 1 with a step of 0.016 s gives about 0.09. It
// nears 1 as either grows.
double smoothingFactor(double dt, double cutoff) {
    const double tau = 1.0 / (2.0 * std::numbers::pi * cutoff);
    return 1.0 / (1.0 + tau / dt);
}

}  // namespace

void OneEuro::filter(double sample, double t, double minimumCutoff, double beta) {
    // Two samples at the same time would divide by zero.
    const double dt = std::max(t - time, 0.001);
    time = t;
    // The speed comes first, measured against the old value, because it sets the cutoff for the
    // value's own step.
    speed += ((sample - value) / dt - speed) * smoothingFactor(dt, 1.0);
    const double cutoff = minimumCutoff + beta * std::fabs(speed);
    value += (sample - value) * smoothingFactor(dt, cutoff);
}

std::vector<Rect> BoxSmoother::smooth(std::span<const Rect> boxes, std::string_view kind, double time) {
    auto found = tracks_.find(kind);
    if (found == tracks_.end()) found = tracks_.emplace(std::string(kind), std::vector<Track>{}).first;
    std::vector<Track>& stored = found->second;

    std::vector<Track> alive;
    alive.reserve(stored.size());
    for (const Track& track : stored) {
        if (time - track.seen <= settings.memory) alive.push_back(track);
    }

    std::vector<Rect> output;
    output.reserve(boxes.size());
    std::vector<Track> next;
    next.reserve(boxes.size() + alive.size());
    for (const Rect& box : boxes) {
        const double cx = box.midX(), cy = box.midY();
        const double bw = box.width(), bh = box.height();

        std::size_t best = alive.size();
        double bestDistance = 0;
        for (std::size_t k = 0; k < alive.size(); ++k) {
            const double d = std::hypot(alive[k].x.value - cx, alive[k].y.value - cy);
            if (best == alive.size() || d < bestDistance) {
                best = k;
                bestDistance = d;
            }
        }
        // The allowed distance grows with the box's longer side, so large boxes may jump further.
        if (best < alive.size() && bestDistance <= settings.match * std::max(bw, bh)) {
            Track track = alive[best];
            // Taking the track out keeps a second box in this call from claiming it.
            alive.erase(alive.begin() + static_cast<std::ptrdiff_t>(best));
            track.seen = time;
            track.x.filter(cx, time, settings.positionCutoff, settings.positionBeta);
            track.y.filter(cy, time, settings.positionCutoff, settings.positionBeta);
            track.w.filter(bw, time, settings.sizeCutoff, settings.sizeBeta);
            track.h.filter(bh, time, settings.sizeCutoff, settings.sizeBeta);
            output.emplace_back(track.x.value - track.w.value / 2, track.y.value - track.h.value / 2,
                                track.w.value, track.h.value);
            next.push_back(track);
        } else {
            // A box without a track passes unchanged and starts one at zero speed, so its first
            // appearance has no lag.
            output.push_back(box);
            next.push_back(Track{{cx, 0, time}, {cy, 0, time}, {bw, 0, time}, {bh, 0, time}, time});
        }
    }
    // Unmatched tracks stay until their memory runs out.
    next.insert(next.end(), alive.begin(), alive.end());
    stored = std::move(next);
    return output;
}

}  // namespace orvane
