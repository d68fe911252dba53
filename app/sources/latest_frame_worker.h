#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/sources/frame.h"
#include "platform/clock/clock.h"

namespace orvane {

// Runs a slow analysis beside the frame loop on its own serial queue: from idle it starts at
// most `maximumRate()` runs a second, and it keeps only the newest frame waiting for the run
// after the current one. Callers hand frames in from any thread and never wait. Every worker
// of the process is listed weakly, so quitting can close them all at once.
class LatestFrameWorker {
public:
    // Runs on the worker's queue with the frame and the media time it was offered.
    using Work = std::function<void(const Frame& frame, double arrived)>;
    // Asked each time an idle worker is offered a frame (under the worker's lock), so a
    // changed switch takes effect at once. 0 or less (or NaN) starts nothing from idle.
    using Rate = std::function<double()>;

    LatestFrameWorker(std::string label, Rate maximumRate, Work work, const Clock& clock = systemClock());
    // Waits for a run in progress (unless called from that run); a waiting frame is dropped.
    ~LatestFrameWorker();
    LatestFrameWorker(const LatestFrameWorker&) = delete;
    LatestFrameWorker& operator=(const LatestFrameWorker&) = delete;

    const std::string& label() const;

    // Starts a run at once when idle and due, else makes `frame` the waiting frame (replacing
    // an older one). Dropped once the worker is closed.
    void submit(Frame frame);

    // Queues `block` on the worker's queue, so it never overlaps a run (model unloads).
    void perform(std::function<void()> block);

    // Closes every live worker for good: waiting frames and queued blocks are dropped unrun,
    // and it waits until each one's run in progress has ended; true when all ended within
    // `timeout` seconds. A run is never cancelled.
    static bool closeAll(double timeout);

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

}  // namespace orvane
