#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <string>

#include "core/sound/instrument.h"
#include "core/sound/sound_reactor.h"
#include "core/window/blob_sound.h"
#include "platform/clock/clock.h"

namespace orvane {

// The newest sound reading, the mailbox between the frame loop that publishes it and the
// effects that read it while they encode. Also holds the stem meters and the pad presses.
// Every count is a running total since the process started. Any thread; the lock is the
// innermost one and no callback runs under it.
class SoundPulse {
public:
    struct Role {
        double level = 0;
        bool present = false;
        // Only grows.
        std::int64_t hits = 0;

        bool operator==(const Role&) const = default;
    };

    struct Reading {
        std::map<InstrumentRole, Role> roles;
        // Of the last publication, kept when stale.
        double level = 0;
        // `heard` is off before the first publication and once it is more than 1 s old.
        BlobSound sound;
        // Seconds since the last publication; +infinity before the first.
        double age = std::numeric_limits<double>::infinity();
        double heardAt = 0;
    };

    // A reading older than this says nothing is heard.
    static constexpr double kStaleAfter = 1.0;

    explicit SoundPulse(const Clock& clock = systemClock()) : clock_(clock) {}
    SoundPulse(const SoundPulse&) = delete;
    SoundPulse& operator=(const SoundPulse&) = delete;

    static SoundPulse& shared();

    Reading read() const;
    // `state` is what the reactor's take() returned, so its counts are added once.
    void publish(const SoundReactor::State& state, double heardAt);
    void track(const std::string& name, double level, bool hit);
    void clearTracks();
    void press(int pad);

    // The blob scene's patch levels by patch id, replaced after every frame it renders.
    void setLines(std::map<std::int64_t, double> lines);
    std::map<std::int64_t, double> lines() const;

private:
    struct State {
        std::map<InstrumentRole, Role> roles;
        BlobSound sound;
        double time = -std::numeric_limits<double>::infinity();
        double heardAt = 0;
        std::map<std::string, BlobSound::Track> tracks;
        std::map<std::int64_t, std::int64_t> pads;
        std::map<std::int64_t, double> lines;
    };

    const Clock& clock_;
    mutable std::mutex mutex_;
    State state_;
};

}  // namespace orvane
