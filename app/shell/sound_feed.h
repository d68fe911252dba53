#pragma once

#include <mutex>
#include <optional>

#include "core/sound/sound_reactor.h"

namespace orvane {

// The sound reading the modes take and publish. Until the sound inputs exist the reactor
// hears silence. The reading may be taken off the main thread.
class SoundFeed {
public:
    SoundReactor::State take();
    // A copy of the latest reading; unlike `take` it leaves the counted fields growing.
    SoundReactor::State current() const;
    // Hands the reading to the sound pulse's listeners.
    void publish(const SoundReactor::State& state);
    // A new reactor when the settings differ; the analyzer's custom band is part of them.
    void configure(const SoundReactor::Settings& settings);
    SoundReactor::Settings settings() const;

private:
    mutable std::mutex mutex_;
    SoundReactor::Settings settings_;
    SoundReactor reactor_;
    std::optional<double> lastFed_;
};

}  // namespace orvane
