#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <mutex>

#include "core/sound/sound_reactor.h"
#include "core/window/blob_sound.h"
#include "platform/clock/clock.h"

namespace orvane {

// The latest sound reading, published by the frame loop for the effects that react to sound.
// The least form: the reading, when it was published and when it was heard, and the running
// summary the blob effects read. Any thread.
class SoundPulse {
public:
    struct Reading {
        SoundReactor::State state;
        // Seconds since the publication; +infinity before the first.
        double age = std::numeric_limits<double>::infinity();
        double heardAt = 0;
        // Counts are running totals since the process started; `heard` is off once the
        // reading is more than 1 s old.
        BlobSound sound;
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
        summarise(state);
    }

    Reading read() const {
        std::lock_guard lock(mutex_);
        if (publishedAt_ < 0) return {};
        const double age = mediaTime() - publishedAt_;
        Reading r{state_, age, heardAt_, sound_};
        if (age > 1) r.sound.heard = false;
        return r;
    }

    // The blob scene's patch levels by patch id, replaced after every frame it renders.
    void setLines(std::map<std::int64_t, double> lines) {
        std::lock_guard lock(mutex_);
        lines_ = std::move(lines);
    }
    std::map<std::int64_t, double> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    // Each publication carries the events of one take, so adding them counts each once.
    void summarise(const SoundReactor::State& s) {
        for (InstrumentRole role :
             {InstrumentRole::hit, InstrumentRole::bass, InstrumentRole::voice, InstrumentRole::sparkle}) {
            const auto found = s.roles.find(role);
            if (found == s.roles.end()) {
                sound_.roleLevels.erase(role);
                sound_.roleHits.erase(role);
                sound_.rolePresent.erase(role);
                continue;
            }
            std::int64_t& hits = roleHits_[role];
            if (found->second.hit) ++hits;
            sound_.roleLevels[role] = found->second.level;
            sound_.roleHits[role] = hits;
            if (found->second.present) {
                sound_.rolePresent.insert(role);
            } else {
                sound_.rolePresent.erase(role);
            }
        }
        sound_.heard = true;
        sound_.level = s.level;
        sound_.zoneLevels = s.zones;
        for (const auto& [zone, onsets] : s.zoneOnsets) sound_.zoneHits[zone] += onsets;
        sound_.claps += s.claps;
        sound_.tempo = s.tempo;
        sound_.beatPhase = s.beatPhase;
        sound_.beats += s.beatTicks;
        sound_.beatLock = s.beatLock;
        sound_.accent = s.accent;
        sound_.wave = s.wave;
        sound_.pitch = s.pitch;
        sound_.clarity = s.clarity;
        sound_.voiced = s.voiced;
        sound_.singing = s.singing;
        sound_.chord = s.chord;
        sound_.chordChanges += s.chordChanges;
        sound_.key = s.key;
        sound_.brightness = s.brightness;
        sound_.noisiness = s.noisiness;
    }

    mutable std::mutex mutex_;
    SoundReactor::State state_;
    double heardAt_ = 0;
    double publishedAt_ = -1;
    BlobSound sound_;
    // Kept while a role is absent, so its count never goes back.
    std::map<InstrumentRole, std::int64_t> roleHits_;
    std::map<std::int64_t, double> lines_;
};

}  // namespace orvane
