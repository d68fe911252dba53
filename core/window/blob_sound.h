#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "core/sound/harmony.h"
#include "core/sound/instrument.h"
#include "core/sound/sound_reactor.h"

namespace orvane {

// The sound summary the blob scene reads each frame. Every count is a running total that
// only grows while one producer feeds it: a consumer keeps the summary it saw last and takes
// differences, never reading a count as this frame's events.
struct BlobSound {
    struct Track {
        double level = 0;
        std::int64_t hits = 0;

        Track() = default;
        Track(double level, std::int64_t hits) : level(level), hits(hits) {}
        bool operator==(const Track&) const = default;
    };

    // A real reading is in the summary.
    bool heard = false;
    double level = 0;
    std::map<SoundReactor::Zone, double> zoneLevels;
    std::map<SoundReactor::Zone, std::int64_t> zoneHits;
    std::map<InstrumentRole, double> roleLevels;
    std::set<InstrumentRole> rolePresent;
    std::map<InstrumentRole, std::int64_t> roleHits;
    std::int64_t claps = 0;
    double tempo = 0;
    // 0 on the beat, up to 1.
    double beatPhase = 0;
    std::int64_t beats = 0;
    double beatLock = 0;
    double accent = 0;
    double wave = 0;
    // Hz, 0 when none.
    double pitch = 0;
    double clarity = 0;
    double voiced = 0;
    double singing = 0;
    std::optional<Harmony::Chord> chord;
    std::int64_t chordChanges = 0;
    std::optional<Harmony::Key> key;
    double brightness = 0;
    double noisiness = 0;
    // Per stem track by name.
    std::map<std::string, Track> tracks;
    // Presses of each patch's play button by patch id.
    std::map<std::int64_t, std::int64_t> pads;

    bool operator==(const BlobSound&) const = default;
};

}  // namespace orvane
