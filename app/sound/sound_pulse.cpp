/*
 * Keeps the latest sound reading for other threads and turns the counts of single publications
 * into running totals. `publish` folds in one reactor state, `track`, `press` and `setLines` write
 * their own fields, and `read` joins sound, tracks and pads in a copy. One mutex guards all of it,
 * so a reader gets parts that belong to the same moment.
 */
#include "app/sound/sound_pulse.h"

#include <utility>

namespace orvane {

SoundPulse& SoundPulse::shared() {
    static SoundPulse pulse;
    return pulse;
}

SoundPulse::Reading SoundPulse::read() const {
    const double now = clock_.mediaTime();
    std::lock_guard lock(mutex_);
    Reading r;
    r.roles = state_.roles;
    r.level = state_.sound.level;
    r.sound = state_.sound;
    r.sound.tracks = state_.tracks;
    r.sound.pads = state_.pads;
    r.age = now - state_.time;
    r.heardAt = state_.heardAt;
    // Before the first publication `state_.time` is minus infinity, so the age is infinite and
    // this test covers that case too. The level and the totals stay as they were.
    if (r.age > kStaleAfter) r.sound.heard = false;
    return r;
}

void SoundPulse::publish(const SoundReactor::State& s, double heardAt) {
    const double now = clock_.mediaTime();
    std::lock_guard lock(mutex_);
    BlobSound& sound = state_.sound;
    for (InstrumentRole role :
         {InstrumentRole::hit, InstrumentRole::bass, InstrumentRole::voice, InstrumentRole::sparkle}) {
        const auto old = state_.roles.find(role);
        // Saved before `state_.roles[role]` is overwritten. With 7 hits so far, a role that
        // vanishes keeps its 7, and its next hit makes 8.
        const std::int64_t oldHits = old == state_.roles.end() ? 0 : old->second.hits;
        const auto found = s.roles.find(role);
        if (found == s.roles.end()) {
            // The count stays, so a role that comes back does not flash for old hits.
            state_.roles[role] = Role{0, false, oldHits};
            sound.roleLevels.erase(role);
            sound.roleHits.erase(role);
            sound.rolePresent.erase(role);
            continue;
        }
        const RoleLevel& v = found->second;
        const std::int64_t hits = oldHits + (v.hit ? 1 : 0);
        state_.roles[role] = Role{v.level, v.present, hits};
        sound.roleLevels[role] = v.level;
        sound.roleHits[role] = hits;
        if (v.present) {
            sound.rolePresent.insert(role);
        } else {
            sound.rolePresent.erase(role);
        }
    }
    sound.heard = true;
    sound.level = s.level;
    sound.zoneLevels = s.zones;
    // Levels replace the old value but counts are added, so publishing one state twice would count
    // its onsets, claps and beats twice.
    for (const auto& [zone, onsets] : s.zoneOnsets) sound.zoneHits[zone] += onsets;
    sound.claps += s.claps;
    sound.tempo = s.tempo;
    sound.beatPhase = s.beatPhase;
    sound.beats += s.beatTicks;
    sound.beatLock = s.beatLock;
    sound.accent = s.accent;
    sound.wave = s.wave;
    sound.pitch = s.pitch;
    sound.clarity = s.clarity;
    sound.voiced = s.voiced;
    sound.singing = s.singing;
    sound.chord = s.chord;
    sound.chordChanges += s.chordChanges;
    sound.key = s.key;
    sound.brightness = s.brightness;
    sound.noisiness = s.noisiness;
    state_.time = now;
    state_.heardAt = heardAt;
}

void SoundPulse::track(const std::string& name, double level, bool hit) {
    std::lock_guard lock(mutex_);
    BlobSound::Track& t = state_.tracks[name];
    t.level = level;
    if (hit) ++t.hits;
}

void SoundPulse::clearTracks() {
    std::lock_guard lock(mutex_);
    state_.tracks.clear();
}

void SoundPulse::press(int pad) {
    std::lock_guard lock(mutex_);
    // A pad not pressed before starts at 0, so its first press gives 1.
    ++state_.pads[pad];
}

void SoundPulse::setLines(std::map<std::int64_t, double> lines) {
    std::lock_guard lock(mutex_);
    state_.lines = std::move(lines);
}

std::map<std::int64_t, double> SoundPulse::lines() const {
    std::lock_guard lock(mutex_);
    return state_.lines;
}

}  // namespace orvane
