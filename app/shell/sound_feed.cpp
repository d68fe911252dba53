/*
 * Guards one reactor with a mutex, so readings and new settings may come from different threads.
 */
#include "app/shell/sound_feed.h"

#include "app/sound/sound_pulse.h"

namespace orvane {

SoundReactor::State SoundFeed::take() {
    std::lock_guard lock(mutex_);
    return reactor_.take();
}

SoundReactor::State SoundFeed::current() const {
    std::lock_guard lock(mutex_);
    return reactor_.state();
}

void SoundFeed::publish(const SoundReactor::State& state) {
    double heardAt = 0;
    {
        // The lock ends before publishing, so a listener that reads this feed can't block on it.
        // Without a fed time, 0 is passed.
        std::lock_guard lock(mutex_);
        heardAt = lastFed_.value_or(0);
    }
    SoundPulse::shared().publish(state, heardAt);
}

void SoundFeed::configure(const SoundReactor::Settings& settings) {
    std::lock_guard lock(mutex_);
    // Equal settings keep the reactor and what it has gathered; a new one starts afresh.
    if (settings == settings_) return;
    settings_ = settings;
    reactor_ = SoundReactor(settings);
}

SoundReactor::Settings SoundFeed::settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

}  // namespace orvane
