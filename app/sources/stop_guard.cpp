#include "app/sources/stop_guard.h"

#include <utility>

namespace orvane {

void StopGuard::stop() {
    Action action;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        action = std::exchange(cancel_, nullptr);
    }
    if (action) action();
}

void StopGuard::arm(Action action) {
    Action dropped;
    {
        std::lock_guard lock(mutex_);
        if (!stopped_) {
            // The earlier action is destroyed outside the lock: its captures may own anything.
            dropped = std::exchange(cancel_, std::move(action));
            return;
        }
    }
    if (action) action();
}

bool StopGuard::isStopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

}  // namespace orvane
