/*
 * Runs one analysis at a time on a serial queue, with a single slot for a waiting frame.
 * Submitting either claims the idle worker and queues a run or fills the slot, and a run that ends
 * takes the slot's frame or marks the worker idle. The mutex guards this state but is not held
 * while the analysis runs, so submitters do not wait for it. Queued runs share ownership of the
 * core, and a process-wide weak list lets all workers be closed together.
 */
#include "app/sources/latest_frame_worker.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/dispatch/serial_queue.h"

namespace orvane {

struct LatestFrameWorker::Core {
    Core(std::string label, Rate rate, Work work, const Clock& clock)
        : rate(std::move(rate)),
          work(std::move(work)),
          clock(clock),
          queue(std::move(label), SerialQueue::AtQuit::close) {}

    struct Waiting {
        Frame frame;
        double arrived;
    };

    const Rate rate;
    const Work work;
    // Held by reference, so the clock must outlive the core and its queued runs.
    const Clock& clock;

    std::mutex mutex;
    bool busy = false;
    std::optional<double> lastStart;  // none until the first run: the first frame starts at once
    std::optional<Waiting> waiting;
    bool closed = false;

    SerialQueue queue;  // last, so it stops before the fields its work touches go

    // Whether a frame offered at `now` to an idle worker may start; under `mutex`.
    bool due(double now) const {
        // `rate` is called with `mutex` held, so it must not submit to this same worker. A rate of
        // 4 asks for at least 0.25 seconds since the last start.
        const double perSecond = rate ? rate() : 0.0;
        if (!(perSecond > 0)) return false;
        if (!lastStart) return true;
        return now - *lastStart >= 1.0 / perSecond;
    }

    static void run(const std::shared_ptr<Core>& core, Frame frame, double arrived) {
        core->queue.async([core, frame = std::move(frame), arrived]() mutable {
            if (core->work) core->work(frame, arrived);
            // Lets go of the picture before the next run is arranged, so its buffer is not held
            // longer than the analysis needs.
            frame = Frame();
            std::optional<Waiting> next;
            {
                std::lock_guard lock(core->mutex);
                if (!core->closed && core->waiting) {
                    next = std::exchange(core->waiting, std::nullopt);
                    core->lastStart = core->clock.mediaTime();
                } else {
                    core->busy = false;
                    core->waiting.reset();
                }
            }
            // A frame that waited during the run starts as soon as the run ends, whatever the rate.
            if (next) run(core, std::move(next->frame), next->arrived);
        });
    }
};

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::weak_ptr<void>> workers;  // the workers' cores
};

Registry& registry() {
    static Registry* shared = new Registry();  // outlives every worker, also at exit
    return *shared;
}

}  // namespace

LatestFrameWorker::LatestFrameWorker(std::string label, Rate maximumRate, Work work, const Clock& clock)
    : core_(std::make_shared<Core>(std::move(label), std::move(maximumRate), std::move(work), clock)) {
    Registry& list = registry();
    std::lock_guard lock(list.mutex);
    // Destroyed workers do not remove themselves; their expired entries are swept whenever a new
    // worker is listed.
    std::erase_if(list.workers, [](const std::weak_ptr<void>& w) { return w.expired(); });
    list.workers.push_back(core_);
}

LatestFrameWorker::~LatestFrameWorker() {
    std::optional<Core::Waiting> dropped;
    {
        std::lock_guard lock(core_->mutex);
        // Set before the queue stops, so a run ending meanwhile cannot start another one.
        core_->closed = true;
        dropped = std::exchange(core_->waiting, std::nullopt);
    }
    core_->queue.stop(SerialQueue::StopMode::drop);
}

const std::string& LatestFrameWorker::label() const { return core_->queue.label(); }

void LatestFrameWorker::submit(Frame frame) {
    const double now = core_->clock.mediaTime();
    // Declared outside the lock's scope so that a replaced frame is released after the mutex is
    // unlocked.
    std::optional<Core::Waiting> replaced;
    {
        std::lock_guard lock(core_->mutex);
        if (core_->closed) return;
        if (!core_->busy && core_->due(now)) {
            // Claimed under the lock, so two threads submitting at once cannot both start a run.
            core_->busy = true;
            core_->lastStart = now;
        } else {
            replaced = std::exchange(core_->waiting, Core::Waiting{std::move(frame), now});
            return;
        }
    }
    Core::run(core_, std::move(frame), now);
}

void LatestFrameWorker::perform(std::function<void()> block) {
    if (block) core_->queue.async(std::move(block));
}

bool LatestFrameWorker::closeAll(double timeout) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    // Strong references keep the cores alive through the wait, after the registry lock is
    // released.
    std::vector<std::shared_ptr<Core>> live;
    {
        Registry& list = registry();
        std::lock_guard lock(list.mutex);
        for (const auto& weak : list.workers) {
            if (auto core = weak.lock()) live.push_back(std::static_pointer_cast<Core>(std::move(core)));
        }
    }
    // All workers are closed before any is waited for, so their last runs wind down side by side
    // within the one deadline.
    for (const auto& core : live) {
        std::optional<Core::Waiting> dropped;
        {
            std::lock_guard lock(core->mutex);
            core->closed = true;
            dropped = std::exchange(core->waiting, std::nullopt);
        }
        core->queue.close();
    }
    bool all = true;
    for (const auto& core : live) {
        const double left =
            std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        // The wait comes first in the expression so that it still happens after an earlier worker
        // has timed out. With a timeout of 2 seconds, a first wait of 1.5 leaves 0.5 for the next.
        all = core->queue.waitUntilEnded(left) && all;
    }
    return all;
}

}  // namespace orvane
