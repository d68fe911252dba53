// The end of the blob scene's step: the frame handed to the renderer.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/base/format.h"
#include "core/base/numeric.h"
#include "core/window/blob_scene.h"

namespace orvane {

namespace {

using Reaction = BlobPatch::Reaction;
using Place = BlobPatch::Place;

// A patch of amount 10^9 in hits mode would otherwise pick sparks for minutes in one frame.
constexpr std::int64_t kMaxSparkPicks = 1000;
// Position 0 is the current frame and addGhosts reads back to position 10, so a value of 10 or
// less would cut off the oldest ghosts.
constexpr std::size_t kHistoryFrames = 12;
// With the five past frames addGhosts samples, a trail adds at most 120 ghosts to one frame.
constexpr std::size_t kGhostsPerFrame = 24;
constexpr std::size_t kQuietBoxes = 6;

// The pitch test is negated so that a NaN pitch also counts as no voice. Once there is a pitch,
// one of the three voice measures above its threshold is enough.
bool voiceOn(const BlobSound& sound) {
    if (!sound.heard || !(sound.pitch > 0)) return false;
    auto voice = sound.roleLevels.find(InstrumentRole::voice);
    return sound.singing > 0.3 || sound.voiced > 0.4 ||
           (voice != sound.roleLevels.end() && voice->second > 0.35);
}

// A role absent from the map reads as 0, so the caller can take a maximum without checking for it.
double roleLevel(const BlobSound& sound, InstrumentRole role) {
    auto it = sound.roleLevels.find(role);
    return it == sound.roleLevels.end() ? 0 : it->second;
}

}  // namespace

// Roots map to twelfths of the colour circle, so root 3 aims at hue 0.25. The chord comes before
// the key; with neither, or with harmony colour off, hue_ stays where it was.
void BlobScene::turnHue(const Step& s) {
    const BlobSound& sound = *s.sound;
    std::optional<int> root;
    if (sound.chord)
        root = sound.chord->root;
    else if (sound.key)
        root = sound.key->tonic;
    if (!settings.harmonyColour || !root) return;
    // Moves the shorter way round the colour circle.
    const double d = *root / 12.0 - hue_;
    // Subtracting the rounded value drops whole turns: from hue 0.9 to root 0, d is -0.9 and the
    // move becomes +0.1. With dt 0.016 a chord change covers 0.32 of the way and other frames
    // 0.02. The cap at 1 keeps a long frame from overshooting.
    hue_ += std::min(1.0, s.dt / (s.chordChanged ? 0.05 : 0.8)) * (d - std::round(d));
    // Wraps the hue back into 0 to 1 after a move across either end.
    hue_ -= std::floor(hue_);
}

// The order matters: turnHue runs before hue_ is copied, and addBoxes runs before the links,
// ghosts and HUD, which all read f.boxes. The random draws in addSparks also advance the seed that
// the next frame's lighting uses.
BlobScene::Frame BlobScene::assemble(Step& s) {
    const BlobSound& sound = *s.sound;
    turnHue(s);

    Frame f;
    f.scene = scene_;
    f.look = s.look;
    f.flash = flash_;
    f.accentHue = hue_;
    f.ants = ants_;
    f.shuffleStep = shuffleStep_;
    f.pulse = pulseEnv_;
    f.snare = snareEnv_;
    f.hat = hatEnv_;
    f.bass = bassEnv_;
    f.intensity = intensity_;
    f.pulses = pulses_;
    f.drops = drops_;

    // Otherwise saturation keeps its default of 0 and the accent has no colour. Here the key
    // decides minor before the chord does, the reverse of the order in turnHue.
    if (settings.harmonyColour && sound.heard) {
        const bool minor = sound.key ? sound.key->minor : sound.chord ? sound.chord->minor : false;
        f.accentSaturation = minor ? 0.55 : 0.8;
    }

    const double sweep = strongest(s, Reaction::sweep);
    // f.sweep stays empty when neither the look nor a patch asks for a sweep.
    if (s.look.sweep > 0.05 || sweep > 0.02) {
        const double cycle = s.time / 2;
        // Without a beat lock the sweep runs on a two-second cycle: at time 5 the cycle is 2.5 and
        // the position 0.5.
        f.sweep = s.locked ? sound.beatPhase : cycle - std::floor(cycle);
        f.sweepAlpha = std::min(1.0, sweep + (0.5 * pulseEnv_ + 0.25) * s.look.sweep);
    }

    addBoxes(s, f);
    addLinks(s, f);
    addSparks(s, f);
    addGhosts(s, f);
    f.lines = lineEnv_;
    addHud(s, f);
    return f;
}

// Turns each lit box that is not hidden into a drawn box, then adds the regions that belong to it.
// Regions are appended in drawing order, so moving a block here changes what covers what.
void BlobScene::addBoxes(Step& s, Frame& f) {
    const BlobSound& sound = *s.sound;
    const bool voice = voiceOn(sound);

    // Holds pointers into lit_, which must not gain or lose entries until this method ends.
    std::vector<std::pair<std::int64_t, const Lit*>> visible;
    for (const auto& [id, l] : lit_)
        if (!(l.hiddenUntil > s.time)) visible.emplace_back(id, &l);
    // Newest first. The sort is stable, so boxes born in the same frame stay in id order and do
    // not swap places between frames.
    std::stable_sort(visible.begin(), visible.end(),
                     [](const auto& a, const auto& b) { return a.second->born > b.second->born; });

    double largest = 0;
    for (const auto& [id, l] : visible) largest = std::max(largest, l->rect.width() * l->rect.height());
    // No boxes, or only empty ones: meters read 0 instead of dividing by 0.
    if (!(largest > 0)) largest = 1;

    // A burst envelope of 0.7 already counts as full strength, and a drop gives at least 1 even
    // without a burst patch. The value is not capped, so scale and weight can go beyond their
    // full-strength sizes.
    const double burstStrength = std::max(strongest(s, Reaction::burst) / 0.7, s.dropped ? 1.0 : 0.0);
    const auto grow = placed(s, Reaction::grow);
    const auto shake = placed(s, Reaction::shake);
    const auto colour = placed(s, Reaction::colour);
    const auto labels = placed(s, Reaction::labels);
    std::vector<BlobPatch> regionPatches;
    for (const auto& p : s.active)
        if (BlobPatch::region(p.reaction) && p.amount * envelope(p.id) > 0.08) regionPatches.push_back(p);
    // Sixty ticks per second seed the shake below; the cast saturates because the time may not fit
    // the integer.
    auto tick = saturatingCast<std::uint64_t>(s.time * 60);

    const auto regionAmount = [](RegionKind kind, double v) {
        // Lifts mosaics to a visible minimum: an amount of 0.1 becomes 0.37, while 1 stays 1.
        return kind == RegionKind::mosaic ? v * 0.7 + 0.3 : v;
    };

    for (const auto& [k, lp] : visible) {
        const Lit& l = *lp;
        const double age = s.time - l.born;

        double a = 0;
        double scale = 0;
        if (l.anchor) {
            // The anchor has no end time, so its alpha depends on the burst alone: 0.7 at rest and
            // 1 at full strength.
            a = burstStrength * 0.3 + 0.7;
            scale = burstStrength * 0.05 + 1;
        } else if (l.burst) {
            // A burst box is opaque until its last 0.08 seconds. It starts 20 percent larger and
            // shrinks back with a time constant of 0.12 seconds.
            a = std::min(1.0, (l.until - s.time) / 0.08);
            scale = burstStrength * 0.05 + 1 + 0.2 * std::exp(-age / 0.12);
        } else {
            // Residents rest at 0.55 so that bursts stand out, and fade over their last quarter
            // second.
            a = (burstStrength * 0.45 + 0.55) * std::min(1.0, (l.until - s.time) * 4);
            scale = burstStrength * 0.05 + 1 + 0.12 * std::exp(-age / 0.12);
        }

        for (const auto& p : grow)
            if (BlobPatch::holds(p.place, l.source)) scale += p.amount * envelope(p.id) * 0.6;

        Rect r = l.rect;
        for (const auto& p : shake) {
            if (!BlobPatch::holds(p.place, l.source)) continue;
            // Adding the id gives neighbouring boxes different offsets. The sum carries on through
            // the loop, so an offset also depends on the boxes and patches handled before it.
            tick += static_cast<std::uint64_t>(k);
            const double j = p.amount * envelope(p.id) * 0.03;
            // The hash gives 0 to 0.999, which becomes an offset from -j to just under j. At
            // amount and envelope 1, j is 0.03.
            const double dx = (static_cast<double>((tick * 0x9E3779B1ULL) % 1000) / 1000 - 0.5) * 2 * j;
            const double dy = (static_cast<double>((tick * 40503ULL) % 1000) / 1000 - 0.5) * 2 * j;
            r = r.offsetBy(dx, dy);
        }

        Box box;
        box.id = k;
        box.rect = r;
        box.alpha = std::clamp(a, 0.0, 1.0);
        box.scale = scale;
        box.weight = burstStrength * 1.5 + 1;
        box.hue = l.hue;
        // A burst box without its own hue takes the accent for its first beat only.
        box.accent = l.burst && !l.hue && age < s.beatPeriod;
        for (const auto& p : colour) {
            if (!BlobPatch::holds(p.place, l.source) || !(p.amount * envelope(p.id) > 0.15)) continue;
            // A negative hue in a patch means the accent colour. Among patches with a hue of their
            // own, the last one wins.
            if (p.hue >= 0)
                box.hue = p.hue;
            else
                box.accent = true;
        }
        bool anyLabel = false;
        for (const auto& p : labels) {
            if (!BlobPatch::holds(p.place, l.source)) continue;
            const double v = p.amount * envelope(p.id);
            // The first matching patch sets the value and later ones can only raise it.
            if (!anyLabel || v > box.labelAlpha) box.labelAlpha = v;
            anyLabel = true;
        }
        box.anchor = l.anchor;
        // Labelling one id in three keeps the picture readable, and since ids are stable the same
        // boxes keep their labels. The text comes from labelRect, so its numbers change on beats
        // and not every frame.
        if (l.anchor || k % 3 == 0 || (l.source == Source::mouth && voice) || box.labelAlpha > 0.05)
            box.label = labelText(scene_, k, l.labelRect, l.source, sound, voice);
        if (s.look.meters > 0.3) {
            box.meter = l.rect.width() * l.rect.height() / largest;
            // Velocity needs a position from the previous frame, so a box that is new or was
            // hidden then has none. It uses the unshaken rect, which keeps the jitter out of the
            // reading.
            if (auto prev = previous_.find(k); prev != previous_.end() && s.dt > 0)
                box.velocity = Point{(l.rect.midX() - prev->second.midX()) / s.dt,
                                     (l.rect.midY() - prev->second.midY()) / s.dt};
        }
        f.boxes.push_back(box);

        // A patch that placed the box draws its region and nothing else.
        if (l.patch) {
            // If the patch is no longer active or its reaction has no region, the box falls
            // through to the rules below. Otherwise it stops here, even when the amount is too
            // small to draw.
            auto own = std::find_if(s.active.begin(), s.active.end(),
                                    [&](const BlobPatch& p) { return p.id == *l.patch; });
            if (own != s.active.end()) {
                if (auto kind = BlobPatch::region(own->reaction)) {
                    const double v = own->amount * envelope(own->id);
                    if (v > 0.08) f.regions.push_back({r, *kind, regionAmount(*kind, v)});
                    continue;
                }
            }
        }
        // Then a region patch aimed at this kind of place (the last one wins).
        const BlobPatch* aimed = nullptr;
        // Patches for anywhere or points are left out, so they mark only the boxes they placed
        // themselves.
        for (const auto& p : regionPatches)
            if (p.place != Place::anywhere && p.place != Place::points && BlobPatch::holds(p.place, l.source))
                aimed = &p;
        // Leaving the loop here also skips the face mosaic, so a region patch aimed at faces
        // replaces it on the anchor.
        if (aimed) {
            const auto kind = *BlobPatch::region(aimed->reaction);
            f.regions.push_back({r, kind, regionAmount(kind, aimed->amount * envelope(aimed->id))});
            continue;
        }
        if (l.region) {
            // After 0.66 seconds the fade is just under 0.05 and an invert region is dropped,
            // though its box may live on. A hatch never falls below 0.4 and lasts as long as the
            // box; a shuffle comes back with each snare.
            const double fade = std::exp(-age / 0.22);
            double g = fade;
            switch (*l.region) {
                case RegionKind::mosaic:
                    g = mosaicStep_;
                    break;
                case RegionKind::hatch:
                    g = fade * 0.6 + 0.4;
                    break;
                case RegionKind::shuffle:
                    g = std::max(fade, snareEnv_);
                    break;
                case RegionKind::invert:
                case RegionKind::timeShift:
                case RegionKind::blur:
                    g = fade;
                    break;
            }
            const bool fadesOut = *l.region == RegionKind::shuffle || *l.region == RegionKind::invert ||
                                  *l.region == RegionKind::timeShift || *l.region == RegionKind::blur;
            // Mosaic strength follows mosaicStep_ and not age, so burst boxes need this separate
            // end, reached after about half a second.
            const bool spentMosaic = *l.region == RegionKind::mosaic && l.burst && fade < 0.1;
            if (!(fadesOut && g < 0.05) && g > 0 && !spentMosaic) f.regions.push_back({l.rect, *l.region, g});
        }
        if (l.anchor && s.look.faceMosaic > 0.05)
            f.regions.push_back({l.rect, RegionKind::mosaic,
                                 s.look.faceMosaic * (std::max(pulseEnv_, 0.6 * mosaicStep_) * 0.6 + 0.4)});
    }

    // Replaced only after the loop, because the velocities above read the previous frame's rects.
    previous_.clear();
    for (const auto& [id, l] : visible) previous_[id] = l->rect;

    // Starts at strength 0.375 and is full when quiet_ reaches 4. Boxes are sorted newest first,
    // so the newest six are taken.
    if (quiet_ > 1.5)
        for (std::size_t i = 0; i < std::min(kQuietBoxes, f.boxes.size()); ++i)
            f.regions.push_back({f.boxes[i].rect, RegionKind::timeShift, std::min(1.0, quiet_ * 0.25)});
}

// Joins box centres with the current topology, then ties the mouth to the eyes while a voice is
// heard. The voice links do not depend on the look's link strength.
void BlobScene::addLinks(Step& s, Frame& f) {
    const BlobSound& sound = *s.sound;
    const std::vector<BlobGraph::Topology> topologies =
        s.look.topologies.empty() ? std::vector<BlobGraph::Topology>{BlobGraph::Topology::nearest}
                                  : s.look.topologies;
    const auto count = static_cast<std::int64_t>(topologies.size());
    // Summed modulo the count so that neither counter can overflow the sum.
    const std::int64_t index = (floorMod(rewires_, count) + floorMod(sound.beats / 8, count)) % count;
    f.topology = topologies[static_cast<std::size_t>(index)];

    if (s.look.links > 0.05) {
        const double strength = std::min(1.0, strongest(s, Reaction::links) / 0.8);
        std::vector<Point> centres;
        // Filled in the order of f.boxes, so an index returned by the graph fits both lists.
        for (const auto& b : f.boxes) centres.push_back(b.rect.center());
        const bool steps = s.look.steps > 0.5;
        for (const auto& [i, j] : BlobGraph::links(centres, f.topology)) {
            const Box& a = f.boxes[static_cast<std::size_t>(i)];
            const Box& b = f.boxes[static_cast<std::size_t>(j)];
            // Following the fainter end lets a link fade out together with a dying box.
            const double alpha = s.look.links * (strength * 0.7 + 0.3) * std::min(a.alpha, b.alpha);
            if (!(alpha > 0.03)) continue;
            f.links.push_back({centres[static_cast<std::size_t>(i)], centres[static_cast<std::size_t>(j)],
                               steps ? LinkStyle::steps : LinkStyle::straight, s.look.dashed > 0.5, alpha,
                               steps ? 0 : bassEnv_ * 0.22, a.accent && b.accent});
        }
    }

    if (!voiceOn(sound)) return;
    auto mouth = std::find_if(s.settled.begin(), s.settled.end(),
                              [](const Candidate& c) { return c.source == Source::mouth; });
    if (mouth == s.settled.end()) return;
    const double alpha = std::max(sound.singing, roleLevel(sound, InstrumentRole::voice)) * 0.5 + 0.4;
    int eyes = 0;
    for (const auto& c : s.settled) {
        if (c.source != Source::eye) continue;
        f.links.push_back({mouth->rect.center(), c.rect.center(), LinkStyle::straight, true, alpha, 0, true});
        // Two eyes are enough; further faces get no voice links.
        if (++eyes == 2) break;
    }
}

void BlobScene::addSparks(Step& s, Frame& f) {
    for (const auto& p : s.active) {
        if (p.reaction != Reaction::sparks) continue;
        std::int64_t count = 0;
        // In level mode the product is a chance per frame, so the spark rate follows the frame
        // rate. In hits mode an amount of 0.8 gives round(3.2) + 1, which is 4 picks.
        if (p.mode == BlobPatch::Mode::level)
            count = draw() < p.amount * envelope(p.id) ? 1 : 0;
        else if (s.fired.contains(p.id))
            count = std::min(kMaxSparkPicks, saturatingRound<std::int64_t>(p.amount * 4) + 1);

        const auto sources = placeTable(p.place);
        std::vector<const Candidate*> pool;
        for (const auto& c : s.settled)
            if (std::find(sources.begin(), sources.end(), c.source) != sources.end()) pool.push_back(&c);
        // pick() takes a remainder by the pool size, so an empty pool must not reach it.
        if (pool.empty()) continue;
        // max() keeps the floor for a NaN decay as well.
        const double ends = s.time + std::max(0.04, p.decay);
        for (std::int64_t i = 0; i < count; ++i) {
            const Candidate& c = *pool[pick(pool.size())];
            // Picking the same blob twice only renews its spark, so fewer sparks than picks may
            // appear. The spark stays where the blob was at that moment.
            sparkUntil_[c.id] = {c.rect.center(), ends};
        }
    }
    std::erase_if(sparkUntil_, [&](const auto& e) { return !(e.second.second > s.time); });
    for (const auto& [id, spark] : sparkUntil_) f.sparks.push_back(spark.first);
}

void BlobScene::addGhosts(Step& s, Frame& f) {
    std::vector<Rect> rects;
    for (const auto& b : f.boxes) rects.push_back(b.rect);
    // Recorded even when no trail is active, so a trail that starts now already has a past to
    // show.
    history_.insert(history_.begin(), std::move(rects));
    if (history_.size() > kHistoryFrames) history_.pop_back();

    const double t = strongest(s, Reaction::trail);
    if (!(t > 0.02)) return;
    // Every second frame is drawn and older ones are fainter: at full trail, position 2 has alpha
    // 0.5 and position 10 has 0.1.
    for (std::size_t pos = 2; pos <= 10 && pos < history_.size(); pos += 2) {
        const auto& frame = history_[pos];
        for (std::size_t i = 0; i < std::min(kGhostsPerFrame, frame.size()); ++i)
            f.ghosts.push_back({frame[i], t * 0.6 * (1 - static_cast<double>(pos) / 12)});
    }
}

void BlobScene::addHud(Step& s, Frame& f) const {
    if (!(s.look.hud > 0.05)) return;
    const BlobSound& sound = *s.sound;
    // Beats count from 0 but are shown from 1: beat 21 reads as BEAT 2/4 and BAR 6. Bars start
    // again after 16.
    f.hud.push_back("BPM " + (sound.tempo > 0 ? formatFixed(sound.tempo, 0) : std::string("—")) + "   BEAT " +
                    std::to_string(floorMod<std::int64_t>(sound.beats, 4) + 1) + "/4   BAR " +
                    std::to_string(floorMod<std::int64_t>(sound.beats / 4, 16) + 1) + "   LOCK " +
                    formatFixed(sound.beatLock, 2));
    std::string key = "—";
    if (sound.key)
        key = std::string(Harmony::names()[floorMod(sound.key->tonic, 12)]) + (sound.key->minor ? "m" : "");
    f.hud.push_back("KEY " + key + "   CHORD " + (sound.chord ? sound.chord->name() : std::string("—")));
    char objects[32];
    std::snprintf(objects, sizeof objects, "OBJ %02zu", f.boxes.size());
    // Uses the same scale as the link strength in addLinks, so the gauge shows what the links do.
    const double links = std::min(1.0, strongest(s, Reaction::links) / 0.8);
    f.hud.push_back(std::string(objects) + "   PULSE " + bar(pulseEnv_) + "   LINKS " + bar(links));
}

}  // namespace orvane
