#pragma once

#include <functional>
#include <mutex>

namespace orvane {

// The once-only stop of a picture source, shared by the source and its own thread. The
// registered action (cancelling the source's timer, stopping a video's sound) runs at most
// once and never under the guard's lock, so it may take other locks.
class StopGuard {
public:
    using Action = std::function<void()>;

    StopGuard() = default;
    StopGuard(const StopGuard&) = delete;
    StopGuard& operator=(const StopGuard&) = delete;

    // Marks the guard stopped and runs the registered action on the calling thread, once.
    // Safe from any thread, any number of times.
    void stop();

    // Registers what `stop()` must run, replacing an earlier action unrun. When the guard is
    // already stopped the action runs at once instead, so a stop that came before the source
    // finished starting still takes effect.
    void arm(Action action);

    bool isStopped() const;

private:
    mutable std::mutex mutex_;
    bool stopped_ = false;
    Action cancel_;
};

}  // namespace orvane
