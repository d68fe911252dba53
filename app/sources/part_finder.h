#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "app/sources/frame.h"
#include "app/sources/latest_frame_worker.h"
#include "app/sources/part_detector.h"
#include "app/sources/part_finding.h"
#include "core/window/box_smoother.h"
#include "core/window/window_lifecycle.h"
#include "platform/clock/clock.h"

namespace orvane {

// Runs the part detector beside the frame loop, on its own worker ("orvane.parts") at most
// 15 times a second, on the half-size frames the motion pipeline hands it, and keeps the
// newest faces and parts, smoothed over time unless smoothing is off.
//
// Threads: targets and smoothing from the main thread; `wantsFrame`, `submit`, `takeLatest`
// and `reset` from the processing queue; detection on the worker. Everything shared sits
// behind one lock that is never held while detecting.
class PartFinder final : public PartFinding {
public:
    using Kind = WindowLifecycle::Kind;
    using Detect = std::function<PartDetector::Found(const PixelBuffer& pixels, bool faces,
                                                     const std::set<Kind>& parts)>;

    static constexpr double kMaximumRate = 15;
    static BoxSmoother::Settings smootherSettings();

    // A real detector, the system clock.
    PartFinder();
    // `detect` runs on the worker; the clock times runs and the rate and must outlive the finder.
    explicit PartFinder(Detect detect, const Clock& clock = systemClock());
    ~PartFinder() override;

    // What to look for. Nothing at all also clears the stored result.
    void setTargets(bool faces, std::set<Kind> parts);
    // Turning smoothing off forgets every smoothing track.
    void setSmoothing(bool on);
    bool smoothing() const;

    // Something is wanted, no detection runs and 1/15 s has passed since the last one began.
    bool wantsFrame() override;
    void submit(Frame half) override;
    Latest takeLatest() override;
    // A detection still running is counted but not stored; the result and the smoothing go.
    void reset() override;

    // The newest result with its key points.
    PartDetector::Found found() const;
    // Detections finished since the last `takeLatest`.
    std::int64_t runs() const;

private:
    void work(const Frame& frame);
    LatestFrameWorker& worker();

    struct State {
        PartDetector::Found found;
        std::int64_t generation = 0;
        bool faces = false;
        std::set<Kind> parts;
        std::int64_t runs = 0;
        double seconds = 0;
        bool smoothing = true;
        BoxSmoother smoother{smootherSettings()};
        // The worker's side as this finder sees it: a detection in progress, and when the
        // last one began. Set by the detections themselves, so it cannot stick.
        bool running = false;
        std::optional<double> lastStart;
    };

    const Clock& clock_;
    Detect detect_;
    mutable std::mutex mutex_;
    State state_;
    std::once_flag workerMade_;
    // Last: it stops, waiting for a run in progress, before the fields the run touches go.
    std::unique_ptr<LatestFrameWorker> worker_;
};

}  // namespace orvane
