#pragma once

#include <mutex>

namespace orvane {

// The map of visible stage windows that a take records beside the picture. The least form:
// whether a take is recording; nothing is published while none records.
class WindowMap {
public:
    static WindowMap& shared() {
        static WindowMap map;
        return map;
    }

    bool active() const {
        std::lock_guard lock(mutex_);
        return active_;
    }

    void setActive(bool on) {
        std::lock_guard lock(mutex_);
        active_ = on;
    }

    // Publishes the visible windows for the recorder; nothing to publish until takes exist.
    void publish() {}

private:
    mutable std::mutex mutex_;
    bool active_ = false;
};

}  // namespace orvane
