// The first half of the blob scene's step: tracking, sound events, envelopes, drops and the
// patch envelopes.
#include <algorithm>
#include <cmath>

#include "core/base/numeric.h"
#include "core/window/blob_scene.h"

namespace orvane {

namespace {

using Zone = SoundReactor::Zone;
using Kind = WindowLifecycle::Kind;

constexpr std::size_t kMaxFaces = 2;
constexpr std::size_t kMaxMotion = 16;
constexpr std::size_t kMaxPoints = 60;
// The area test is strict and runs before sorting: a 0.05 by 0.02 motion box (0.001) is dropped, a
// 0.05 by 0.04 one (0.002) stays.
constexpr double kMinMotionArea = 0.0015;
constexpr double kMinPointSide = 0.03;

// Looks up without inserting, so it also works on const maps. The fallback's type decides the
// return type: level lookups must pass 0.0, because a plain 0 would cut levels down to whole
// numbers.
template <class Map, class Key, class Value>
Value valueOr(const Map& map, const Key& key, Value fallback) {
    auto it = map.find(key);
    return it == map.end() ? fallback : it->second;
}

// Grows a side shorter than the minimum about its middle, so the centre the tracker matches on
// does not move. A box at x 0.50 with width 0.01 becomes x 0.49 with width 0.03.
Rect widened(const Rect& rect) {
    const Rect r = rect.standardized();
    Rect out = r;
    if (r.width() < kMinPointSide) {
        out.origin.x = r.midX() - kMinPointSide / 2;
        out.size.width = kMinPointSide;
    }
    if (r.height() < kMinPointSide) {
        out.origin.y = r.midY() - kMinPointSide / 2;
        out.size.height = kMinPointSide;
    }
    return out;
}

std::vector<Rect> firstOf(const std::vector<Rect>& rects, std::size_t count) {
    return {rects.begin(), rects.begin() + static_cast<std::ptrdiff_t>(std::min(count, rects.size()))};
}

}  // namespace

void BlobScene::track(Step& s, const std::vector<Rect>& faces, const Parts& parts,
                      const std::vector<Rect>& motion, const std::vector<Rect>& points) {
    for (Source source : kAllBlobSceneSources) {
        std::vector<Rect> input;
        const auto partsOf = [&](Kind kind) {
            auto it = parts.find(kind);
            return it == parts.end() ? std::vector<Rect>{} : it->second;
        };
        switch (source) {
            case Source::face:
                input = firstOf(faces, kMaxFaces);
                break;
            case Source::eye:
                input = partsOf(Kind::eye);
                break;
            case Source::mouth:
                input = partsOf(Kind::mouth);
                break;
            case Source::brow:
                input = partsOf(Kind::brow);
                break;
            case Source::hand:
                input = partsOf(Kind::hand);
                break;
            case Source::motion: {
                for (const Rect& r : motion)
                    if (r.width() * r.height() > kMinMotionArea) input.push_back(r);
                // Largest first, so the cut below loses the smallest boxes; equal areas keep their
                // incoming order.
                std::stable_sort(input.begin(), input.end(), [](const Rect& a, const Rect& b) {
                    return a.width() * a.height() > b.width() * b.height();
                });
                if (input.size() > kMaxMotion) input.resize(kMaxMotion);
                break;
            }
            case Source::point:
                for (const Rect& r : firstOf(points, kMaxPoints)) input.push_back(widened(r));
                break;
        }
        // Runs for empty input too, since that is how blobs without a box collect misses and
        // finally disappear.
        const auto& blobs = trackers_[source].update(input);
        for (const auto& blob : blobs) {
            // Each tracker numbers its blobs from 1, so the source's offset keeps ids of different
            // sources apart. This holds while a tracker's own ids stay below the stride.
            const std::int64_t id = sourceIndex(source) * sourceStride + blob.id;
            s.candidates.push_back({id, blob.rect, source});
            // Only blobs matched or born in this update are fresh; those merely held over remain
            // candidates.
            if (blob.missed == 0) s.fresh.insert(id);
        }
    }
    for (const auto& c : s.candidates) s.byID.emplace(c.id, c);
}

// Counts the frames in which each blob was fresh and settles it from the second one. A missed
// frame pauses the count without resetting it, so seen, missed, seen settles on the third frame.
// Rebuilding the map from the candidates forgets blobs the tracker has dropped.
void BlobScene::settle(Step& s) {
    std::map<std::int64_t, std::int64_t> kept;
    for (const auto& c : s.candidates)
        if (auto it = steady_.find(c.id); it != steady_.end()) kept[c.id] = it->second;
    for (auto id : s.fresh) ++kept[id];
    steady_ = std::move(kept);
    for (const auto& c : s.candidates)
        if (valueOr(steady_, c.id, std::int64_t{0}) >= 2) s.settled.push_back(c);
}

// Turns two running totals into this frame's events: 5 then 7 gives 2, 5 then 3 gives 0. Before
// the first summary is stored everything counts as 0, otherwise the whole history would arrive as
// one burst.
std::int64_t BlobScene::newCount(std::int64_t now, std::int64_t before) const {
    if (!started_) return 0;
    // Running totals never go below 0, so the difference cannot overflow for real summaries;
    // a total that fell (a new producer) counts as nothing new.
    return now > before ? now - before : 0;
}

// Takes the difference zone by zone before adding, so a total that fell in one zone cannot cancel
// hits in another: 4 to 6 and 9 to 2 together give 2.
std::int64_t BlobScene::zoneHits(std::initializer_list<SoundReactor::Zone> zones,
                                 const BlobSound& sound) const {
    std::int64_t n = 0;
    for (auto z : zones)
        n += newCount(valueOr(sound.zoneHits, z, std::int64_t{0}),
                      valueOr(seen_.zoneHits, z, std::int64_t{0}));
    return n;
}

// Compares the summary with `seen_` and leaves this frame's events in the step, where the
// envelopes, the drop and the patches read them. It must therefore run before all three.
void BlobScene::readSound(Step& s) {
    const BlobSound& sound = *s.sound;
    // Seconds per beat: a tempo of 120 gives 0.5. The threshold also keeps a zero tempo out of the
    // division.
    s.beatPeriod = sound.tempo > 40 ? 60 / sound.tempo : 0.5;
    s.locked = sound.tempo > 40 && sound.beatLock >= 0.4;
    s.newBeats = newCount(sound.beats, seen_.beats);
    if (s.newBeats > 0) lastBeat_ = s.time;

    s.lowHits = zoneHits({Zone::subBass, Zone::bass}, sound);
    // The role's presence in the map decides, not its count: a known role without new hits means
    // no kick, even when the low zones were hit.
    if (sound.roleHits.contains(InstrumentRole::hit))
        s.kickCount = newCount(sound.roleHits.at(InstrumentRole::hit),
                               valueOr(seen_.roleHits, InstrumentRole::hit, std::int64_t{0}));
    else
        s.kickCount = s.lowHits;
    s.pulse = s.kickCount > 0;
    if (s.kickCount > 0) lastKick_ = s.time;
    if (s.lowHits > 0) lastLow_ = s.time;

    s.chordChanged = newCount(sound.chordChanges, seen_.chordChanges) > 0;
    s.voiceHit = newCount(valueOr(sound.roleHits, InstrumentRole::voice, std::int64_t{0}),
                          valueOr(seen_.roleHits, InstrumentRole::voice, std::int64_t{0})) > 0;

    // Without kicks for a while the pulse falls back to the beat, or to lows and changes.
    const double fallbackAfter = std::max(2 * s.beatPeriod, 1.2);
    // At a tempo of 120 the wait is 1.2 s, at 60 it is 2 s. Until it has passed, a frame without a
    // kick has no pulse.
    if (s.kickCount == 0 && s.time - lastKick_ > fallbackAfter) {
        if (s.locked)
            s.pulse = s.newBeats > 0;
        else
            s.pulse = s.lowHits > 0 || (s.time - lastLow_ > fallbackAfter && (s.chordChanged || s.voiceHit));
    }

    const std::int64_t midHits = zoneHits({Zone::lowMid, Zone::mid}, sound);
    const std::int64_t highHits = zoneHits({Zone::highMid, Zone::presence}, sound);
    // Mid and high hits in the same frame make a snare only without low hits, so a broad kick is
    // not taken for one. New claps count regardless of the lows.
    s.snare = midHits > 0 && highHits > 0 && s.lowHits == 0;
    if (!s.snare) s.snare = newCount(sound.claps, seen_.claps) > 0;

    s.hatCount = newCount(valueOr(sound.roleHits, InstrumentRole::sparkle, std::int64_t{0}),
                          valueOr(seen_.roleHits, InstrumentRole::sparkle, std::int64_t{0})) +
                 zoneHits({Zone::air}, sound);
    // `seen_` becomes this summary only after the patches, which count pads, tracks and bass
    // hits against the previous frame as well.
}

void BlobScene::followEnvelopes(Step& s) {
    const BlobSound& sound = *s.sound;
    const double dt = s.dt;
    const double l = sound.level;
    const bool h = sound.heard;

    // Each of these three jumps to 1 on its event and otherwise falls to about 37% within its time
    // constant. The exponential makes the fall independent of how time is split into frames.
    pulseEnv_ = s.pulse ? 1 : pulseEnv_ * std::exp(-dt / 0.2);
    snareEnv_ = s.snare ? 1 : snareEnv_ * std::exp(-dt / 0.16);
    hatEnv_ = s.hatCount > 0 ? 1 : hatEnv_ * std::exp(-dt / 0.07);

    const double b =
        std::max({valueOr(sound.zoneLevels, Zone::bass, 0.0), valueOr(sound.zoneLevels, Zone::subBass, 0.0),
                  valueOr(sound.roleLevels, InstrumentRole::bass, 0.0)});
    // Peak and floor form a sliding range around the bass. The peak rises at once and sinks
    // slowly, while the floor drops at once and climbs by 0.08 a second.
    bassPeak_ = std::max({0.05, bassPeak_ * std::exp(-0.25 * dt), b});
    bassFloor_ = std::min(b, bassFloor_ + 0.08 * dt);
    // Position of the bass within that range: 0.5 between floor 0.2 and peak 0.6 gives 0.75. The
    // smallest divisor, 0.08, stops tiny wobbles of a steady bass from filling the whole scale.
    const double target = std::clamp((b - bassFloor_) / std::max(bassPeak_ - bassFloor_, 0.08), 0.0, 1.0);
    const double rate = bassEnv_ < target ? 0.03 : 0.35;
    // Rises in about 0.03 s and falls in about 0.35 s. Capping the share at 1 makes a long frame
    // land on the target instead of overshooting.
    bassEnv_ += (target - bassEnv_) * std::min(1.0, dt / rate);

    intensity_ += ((h ? l : 0) - intensity_) * std::min(1.0, 0.5 * dt);
    // A fast and a slow average (0.7 s and 8 s) of the same level; `detectDrop` takes their
    // difference as a sudden rise.
    shortLevel_ += (l - shortLevel_) * std::min(1.0, dt / 0.7);
    longLevel_ += (l - longLevel_) * std::min(1.0, 0.125 * dt);
    flash_ *= std::exp(-dt / 0.2);

    quiet_ = l < 0.12 ? quiet_ + dt : 0;
    heardFor_ = (h && l > 0.05) ? heardFor_ + dt : 0;

    ants_ += 6 * dt;
    // At most three hats count per frame, so a burst adds no more than 9.
    if (s.hatCount > 0) ants_ += 3 * static_cast<double>(std::min<std::int64_t>(s.hatCount, 3));
    if (s.hatCount > 0 || s.snare) shuffleStep_ += 1;
    if (s.pulse) pulses_ += 1;

    // With a locked beat only new beats step; without a lock a pulse may step as well.
    s.beatStep = s.newBeats > 0 || (s.pulse && !s.locked);
    if (s.beatStep) mosaicStep_ = bassEnv_ > 0.75 ? 1.0 : bassEnv_ > 0.4 ? 0.6 : 0.3;
}

// Works in two stages: a sudden rise in level arms the drop, and a later moment, or the same
// frame, releases it. It reads averages and times that `followEnvelopes` has just updated, and it
// sets `flash_` and `pulseEnv_` after their decay, so they stand at full strength this frame.
void BlobScene::detectDrop(Step& s) {
    const BlobSound& sound = *s.sound;
    if (sound.wave > 0.2) lastBuild_ = s.time;
    const bool build = s.time - lastBuild_ < 6 || longLevel_ < 0.4;
    // Drops keep 32 beats apart when locked, otherwise more than 20 s.
    const bool spaced = s.locked ? sound.beats - lastDropBeats_ >= 32 : s.time - lastDropTime_ > 20;
    if (sound.heard && heardFor_ > 6 && build && spaced && shortLevel_ > 0.5 &&
        shortLevel_ - longLevel_ > 0.15) {
        // Only the first arming sets the time. Otherwise a level that stays high would keep
        // pushing the timeout below further away.
        if (!dropArmed_) armedAt_ = s.time;
        dropArmed_ = true;
    }
    if (!dropArmed_) return;
    const bool onBar = s.newBeats > 0 && floorMod<std::int64_t>(sound.beats, 4) == 0;
    // Without a lock the drop comes at once. With one it waits for a beat total divisible by 4,
    // but no longer than 8 beats, which is 4 s at a tempo of 120.
    if (!(!s.locked || onBar || s.time - armedAt_ > 8 * s.beatPeriod)) return;

    dropArmed_ = false;
    s.dropped = true;
    drops_ += 1;
    lastDropBeats_ = sound.beats;
    lastDropTime_ = s.time;
    flash_ = 1;
    pulseEnv_ = 1;
    for (auto& [id, lit] : lit_)
        if (!lit.anchor) lit.until = s.time;
    if (settings.autoScenes) {
        // The modulo leads from the last scene back to the first.
        const auto next = allScenes[(static_cast<std::size_t>(scene_) + 1) % allScenes.size()];
        morph(next, 8 * s.beatPeriod);
    }
}

// Events of a patch source in this frame; an unknown name gives 0. `seen_` must still hold the
// previous summary, and a drop shows only once `detectDrop` has run.
std::int64_t BlobScene::sourceHits(const Step& s, std::string_view source) const {
    const BlobSound& sound = *s.sound;
    using K = BlobPatch::Sources;
    if (source == K::pulse) return s.pulse ? 1 : 0;
    if (source == K::kick) return s.kickCount;
    if (source == K::snare) return s.snare ? 1 : 0;
    if (source == K::hats) return s.hatCount;
    if (source == K::bass) {
        if (!sound.roleHits.contains(InstrumentRole::bass)) return s.lowHits;
        return newCount(sound.roleHits.at(InstrumentRole::bass),
                        valueOr(seen_.roleHits, InstrumentRole::bass, std::int64_t{0}));
    }
    if (source == K::voice) return s.voiceHit ? 1 : 0;
    if (source == K::beat) return s.newBeats;
    if (source == K::bar) return s.newBeats > 0 && floorMod<std::int64_t>(sound.beats, 4) == 0 ? 1 : 0;
    if (source == K::chord) return s.chordChanged ? 1 : 0;
    if (source == K::drop) return s.dropped ? 1 : 0;
    // Hits in several zones at once still count as one event.
    if (source == K::loudness) {
        std::int64_t n = 0;
        for (auto z : kAllSoundZones) n += zoneHits({z}, sound);
        return n > 0 ? 1 : 0;
    }
    if (source.starts_with(K::zonePrefix)) {
        if (auto zone = parseChoice<SoundZone>(source.substr(K::zonePrefix.size()))) return zoneHits({*zone}, sound);
        return 0;
    }
    if (auto name = K::trackName(source)) {
        auto now = sound.tracks.find(*name);
        if (now == sound.tracks.end()) return 0;
        auto before = seen_.tracks.find(*name);
        // A track absent from the previous summary is compared with 0, so one that turns up with 5
        // hits reports 5.
        return newCount(now->second.hits, before == seen_.tracks.end() ? 0 : before->second.hits);
    }
    return 0;
}

// The continuous counterpart of `sourceHits`, read by patches in level mode. Some sources return
// envelopes kept by the scene, others the summary's own levels.
double BlobScene::sourceLevel(const Step& s, std::string_view source) const {
    const BlobSound& sound = *s.sound;
    using K = BlobPatch::Sources;
    if (source == K::pulse) return pulseEnv_;
    if (source == K::kick) {
        if (auto it = sound.roleLevels.find(InstrumentRole::hit); it != sound.roleLevels.end())
            return it->second;
        return valueOr(sound.zoneLevels, Zone::subBass, 0.0);
    }
    if (source == K::snare) return snareEnv_;
    if (source == K::hats) {
        if (auto it = sound.roleLevels.find(InstrumentRole::sparkle); it != sound.roleLevels.end())
            return it->second;
        return valueOr(sound.zoneLevels, Zone::air, 0.0);
    }
    if (source == K::bass) return bassEnv_;
    if (source == K::voice)
        return std::max(valueOr(sound.roleLevels, InstrumentRole::voice, 0.0), sound.singing);
    if (source == K::beat) return s.locked ? 1 - sound.beatPhase : 0;
    if (source == K::bar) {
        if (!s.locked) return 0;
        // Falls from 1 to 0 across four beats: beat total 6 at phase 0.5 is 2.5 beats in, which
        // gives 0.375.
        return 1 - (sound.beatPhase + static_cast<double>(floorMod<std::int64_t>(sound.beats, 4))) / 4;
    }
    // A chord change has no lasting level, so a level patch on it moves only through its play
    // button.
    if (source == K::chord) return 0;
    if (source == K::drop) return flash_;
    if (source == K::loudness) return sound.heard ? sound.level : 0;
    if (source.starts_with(K::zonePrefix)) {
        if (auto zone = parseChoice<SoundZone>(source.substr(K::zonePrefix.size())))
            return valueOr(sound.zoneLevels, *zone, 0.0);
        return 0;
    }
    if (auto name = K::trackName(source)) {
        auto it = sound.tracks.find(*name);
        return it == sound.tracks.end() ? 0 : it->second.level;
    }
    return 0;
}

double BlobScene::envelope(std::int64_t patchID) const { return valueOr(lineEnv_, patchID, 0.0); }

// The first match is taken whatever its sign, so with only negative amounts the result is the one
// nearest 0 and not 0 itself. No match gives 0.
double BlobScene::strongest(const Step& s, BlobPatch::Reaction reaction) const {
    bool any = false;
    double best = 0;
    for (const auto& p : s.active) {
        if (p.reaction != reaction) continue;
        const double v = p.amount * envelope(p.id);
        if (!any || v > best) best = v;
        any = true;
    }
    return best;
}

std::vector<BlobPatch> BlobScene::placed(const Step& s, BlobPatch::Reaction reaction) const {
    std::vector<BlobPatch> out;
    for (const auto& p : s.active)
        if (p.reaction == reaction && p.amount * envelope(p.id) > 0.02) out.push_back(p);
    return out;
}

// Picks the patches that act, moves their envelopes, applies what fired and finally stores the
// summary for the next frame's differences.
void BlobScene::runPatches(Step& s) {
    const BlobSound& sound = *s.sound;
    bool anyOn = false;
    for (const auto& p : settings.patches) {
        if (!p.on) continue;
        // Tells patches skipped for a missing stem from patches all switched off; in the latter
        // case the scene stays without any.
        anyOn = true;
        if (auto name = BlobPatch::Sources::trackName(p.source); name && !sound.tracks.contains(*name))
            continue;
        s.active.push_back(p);
    }
    // Patches for stems that are not playing would leave the scene deaf: the standard set acts.
    if (s.active.empty() && anyOn) s.active = BlobPatch::standard();

    for (const auto& p : s.active) {
        double e = envelope(p.id);
        const bool pressed = newCount(valueOr(sound.pads, p.id, std::int64_t{0}),
                                      valueOr(seen_.pads, p.id, std::int64_t{0})) >= 1;
        // max() keeps the floor for a NaN decay as well.
        const double fall = std::max(0.02, p.decay);
        bool fires = false;
        if (p.mode == BlobPatch::Mode::level) {
            double x = pressed ? 1 : sourceLevel(s, p.source);
            // A NaN passes through clamp and would then stay in the envelope for good.
            x = std::isnan(x) ? 0 : std::clamp(x, 0.0, 1.0);
            // Rises with a 0.02 s time constant and falls with the patch's decay: from 0 towards
            // 1, a 0.01 s frame reaches 0.5.
            e += (x - e) * std::min(1.0, s.dt / (e < x ? 0.02 : fall));
            fires = pressed;
        } else {
            fires = pressed || sourceHits(s, p.source) > 0;
            e = fires ? 1 : e * std::exp(-s.dt / fall);
        }
        lineEnv_[p.id] = e;
        if (fires) s.fired.insert(p.id);
    }

    std::set<std::int64_t> activeIDs;
    for (const auto& p : s.active) activeIDs.insert(p.id);
    // A patch that stops acting loses its envelope and starts from 0 when it returns.
    std::erase_if(lineEnv_, [&](const auto& entry) { return !activeIDs.contains(entry.first); });

    for (const auto& p : s.active) {
        if (!s.fired.contains(p.id)) continue;
        if (p.reaction == BlobPatch::Reaction::rewire) rewires_ += 1;
        if (p.reaction == BlobPatch::Reaction::shuffle) shuffleStep_ += 1;
    }
    // Taking the larger value lets patches lift the flash without cutting short one left by a
    // drop. It needs the envelopes from the loop above.
    flash_ = std::max(flash_, 0.8 * strongest(s, BlobPatch::Reaction::flash));

    // Must come last: stored any earlier, the summary would be compared with itself and no event
    // would show.
    seen_ = sound;
    started_ = true;
}

}  // namespace orvane
