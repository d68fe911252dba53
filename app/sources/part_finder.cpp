/*
 * Keeps the newest faces and body parts up to date beside the frame loop. A caller asks
 * wantsFrame, then hands a frame to submit; the worker runs work, which copies the targets under
 * the lock, detects without it, then takes it again to smooth and store. A generation number ties
 * a run to the state it began in, so reset need not wait for a running detection.
 */
#include "app/sources/part_finder.h"

#include <utility>

namespace orvane {

BoxSmoother::Settings PartFinder::smootherSettings() {
    BoxSmoother::Settings s;
    s.positionCutoff = 0.5;
    s.sizeCutoff = 0.6;
    s.positionBeta = 10;
    s.sizeBeta = 8;
    s.match = 1.0;
    s.memory = 0.5;
    return s;
}

// The lambda holds the detector through a shared_ptr because std::function needs a copyable
// callable and PartDetector cannot be copied.
PartFinder::PartFinder()
    : PartFinder([detector = std::make_shared<PartDetector>()](const PixelBuffer& pixels, bool faces,
                                                               const std::set<Kind>& parts) {
          return detector->detect(pixels, faces, parts);
      }) {}

PartFinder::PartFinder(Detect detect, const Clock& clock) : clock_(clock), detect_(std::move(detect)) {}

PartFinder::~PartFinder() = default;

LatestFrameWorker& PartFinder::worker() {
    std::call_once(workerMade_, [this] {
        // The worker dies first (declared last), waiting for a run, so `this` outlives its work.
        worker_ = std::make_unique<LatestFrameWorker>(
            "orvane.parts", [] { return kMaximumRate; }, [this](const Frame& frame, double) { work(frame); },
            clock_);
    });
    return *worker_;
}

void PartFinder::setTargets(bool faces, std::set<Kind> parts) {
    std::lock_guard lock(mutex_);
    state_.faces = faces;
    state_.parts = std::move(parts);
    // Dropping just some of the kinds leaves their old boxes readable until the next run stores
    // its result.
    if (!state_.faces && state_.parts.empty()) state_.found = {};
}

void PartFinder::setSmoothing(bool on) {
    std::lock_guard lock(mutex_);
    state_.smoothing = on;
    if (!on) state_.smoother.reset();
}

bool PartFinder::smoothing() const {
    std::lock_guard lock(mutex_);
    return state_.smoothing;
}

bool PartFinder::wantsFrame() {
    const double now = clock_.mediaTime();
    std::lock_guard lock(mutex_);
    if (!state_.faces && state_.parts.empty()) return false;
    if (state_.running) return false;
    // The gap is about 66.7 ms: 60 ms after a start the answer is no, 70 ms after it yes. With no
    // start recorded yet, a run is due at once.
    return !state_.lastStart || now - *state_.lastStart >= 1.0 / kMaximumRate;
}

void PartFinder::submit(Frame half) {
    if (!half) return;
    worker().submit(std::move(half));
}

// The boxes are copied and stay stored, so one result can be handed out several times; the
// counters cover just the time since the previous call.
PartFinding::Latest PartFinder::takeLatest() {
    std::lock_guard lock(mutex_);
    Latest latest{state_.found.faces, state_.found.parts, state_.seconds};
    state_.runs = 0;
    state_.seconds = 0;
    return latest;
}

void PartFinder::reset() {
    std::lock_guard lock(mutex_);
    state_.generation += 1;
    state_.found = {};
    state_.smoother.reset();
}

PartDetector::Found PartFinder::found() const {
    std::lock_guard lock(mutex_);
    return state_.found;
}

std::int64_t PartFinder::runs() const {
    std::lock_guard lock(mutex_);
    return state_.runs;
}

void PartFinder::work(const Frame& frame) {
    const double t0 = clock_.mediaTime();
    std::int64_t generation = 0;
    bool faces = false;
    std::set<Kind> parts;
    {
        std::lock_guard lock(mutex_);
        state_.running = true;
        state_.lastStart = t0;
        generation = state_.generation;
        faces = state_.faces;
        parts = state_.parts;
    }
    // The targets may have been cleared after the frame was submitted; such a run detects nothing
    // and leaves the counters alone.
    const bool wanted = faces || !parts.empty();
    PartDetector::Found found;
    if (wanted && frame && detect_) found = detect_(*frame.pixelBuffer, faces, parts);
    const double t1 = clock_.mediaTime();

    std::lock_guard lock(mutex_);
    state_.running = false;
    if (!wanted) return;
    state_.runs += 1;
    state_.seconds += t1 - t0;
    // Checked before smoothing, so that outdated boxes do not enter the smoother that reset has
    // cleared.
    if (generation != state_.generation) return;
    if (state_.smoothing) {
        // Boxes are smoothed under a label for their kind, at the time the run began, so the
        // length of a detection does not shift their timestamps.
        found.faces = state_.smoother.smooth(found.faces, "face", t0);
        for (auto& [kind, boxes] : found.parts) boxes = state_.smoother.smooth(boxes, toString(kind), t0);
    }
    state_.found = std::move(found);
}

}  // namespace orvane
