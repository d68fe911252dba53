#pragma once

#include <limits>
#include <mutex>

#include "core/sound/sound_reactor.h"
#include "platform/clock/clock.h"

namespace orvane {

// The latest sound reading, published by the frame loop for the effects that react to sound.
// The least form: the reading, when it was published and when it was heard. Any thread.
class SoundPulse {
public:
    struct Reading {
        SoundReactor::State state;
        // Seconds since the publication; +infinity before the first.
        double age = std::numeric_limits<double>::infinity();
        double heardAt = 0;
    };

    static SoundPulse& shared() {
        static SoundPulse pulse;
        return pulse;
    }

    void publish(const SoundReactor::State& state, double heardAt) {
        std::lock_guard lock(mutex_);
        state_ = state;
        heardAt_ = heardAt;
        publishedAt_ = mediaTime();
    }

    Reading read() const {
        std::lock_guard lock(mutex_);
        if (publishedAt_ < 0) return {};
        return {state_, mediaTime() - publishedAt_, heardAt_};
    }

private:
    mutable std::mutex mutex_;
    SoundReactor::State state_;
    double heardAt_ = 0;
    double publishedAt_ = -1;
};

}  // namespace orvane
