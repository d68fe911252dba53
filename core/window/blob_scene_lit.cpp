// The middle of the blob scene's step: which blobs are lit as boxes, for how long, and with
// which glitch region.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/numeric.h"
#include "core/window/blob_scene.h"

namespace orvane {

namespace {

using Source = BlobScene::Source;
using Place = BlobPatch::Place;

// Which sources a place admits when a box or a spark is placed; `anywhere` never takes a
// face (only the anchor and face patches light faces).
std::vector<Source> placeSources(Place place) {
    // Eyes include brows. The order within a list has no effect, since it is only used to test
    // membership.
    switch (place) {
        case Place::anywhere:
            return {Source::point, Source::motion, Source::hand, Source::eye, Source::mouth, Source::brow};
        case Place::points:
            return {Source::point};
        case Place::face:
            return {Source::face};
        case Place::eyes:
            return {Source::eye, Source::brow};
        case Place::mouth:
            return {Source::mouth};
        case Place::hands:
            return {Source::hand};
        case Place::motion:
            return {Source::motion};
    }
    // A value outside the enum admits nothing, so nothing is placed for it.
    return {};
}

bool admits(const std::vector<Source>& sources, Source s) {
    return std::find(sources.begin(), sources.end(), s) != sources.end();
}

}  // namespace

// Lets addSparks use the same table as box placement, so both read a place alike.
std::vector<BlobScene::Source> BlobScene::placeTable(BlobPatch::Place place) { return placeSources(place); }

// One xorshift step gives a value from 0 to 0.999 in thousandths. seed_ must not be 0, which the
// shifts would leave at 0 forever. The state is shared with pick(), so an added, removed or
// reordered call changes the choices that follow.
double BlobScene::draw() {
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 7;
    seed_ ^= seed_ << 17;
    return static_cast<double>(seed_ % 1000) / 1000;
}

// count must be above 0 because it is the divisor.
std::size_t BlobScene::pick(std::size_t count) {
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 7;
    seed_ ^= seed_ << 17;
    return static_cast<std::size_t>(seed_ % count);
}

// Picks a random blob that is not lit yet. Callers light the result before asking again, which is
// what keeps one blob from being chosen twice.
std::optional<BlobScene::Candidate> BlobScene::nextCandidate(const std::vector<Candidate>& list,
                                                             const Look& look,
                                                             std::optional<BlobPatch::Place> place) {
    const auto poolOf = [&](const std::vector<Source>& sources) {
        std::vector<const Candidate*> pool;
        for (const auto& c : list)
            if (admits(sources, c.source) && !lit_.contains(c.id)) pool.push_back(&c);
        return pool;
    };
    // A given place is strict: if its blobs are all lit, the result is empty and no other source
    // steps in.
    if (place) {
        const auto pool = poolOf(placeSources(*place));
        if (pool.empty()) return std::nullopt;
        return *pool[pick(pool.size())];
    }
    // With points at 0.6, a draw below 0.6 tries interest points first, then motion, then hands
    // and face parts. Other draws try points last. Whole faces are in neither list.
    const double u = draw();
    const std::vector<std::vector<Source>> tiers =
        u < look.points
            ? std::vector<std::vector<Source>>{{Source::point},
                                               {Source::motion},
                                               {Source::hand, Source::eye, Source::mouth, Source::brow}}
            : std::vector<std::vector<Source>>{
                  {Source::motion, Source::hand, Source::eye, Source::mouth, Source::brow}, {Source::point}};
    for (const auto& tier : tiers) {
        const auto pool = poolOf(tier);
        if (!pool.empty()) return *pool[pick(pool.size())];
    }
    return std::nullopt;
}

// Walks the running sum of the weights until it passes the draw. For a burst with invert 1 and
// mosaic 0.4 the sums are 0.5 and 0.7: a draw of 0.6 gives mosaic and 0.8 gives no region. Sums
// above 1 crowd out the later kinds.
std::optional<BlobScene::RegionKind> BlobScene::regionPick(const Look& look, bool burst) {
    const double u = draw();
    std::vector<std::pair<RegionKind, double>> weights;
    if (burst)
        weights = {{RegionKind::invert, look.invert * 0.5},
                   {RegionKind::mosaic, look.mosaic * 0.5},
                   {RegionKind::shuffle, look.shuffle * 0.5},
                   {RegionKind::hatch, look.hatch * 0.3}};
    else
        weights = {{RegionKind::hatch, look.hatch * 0.4}, {RegionKind::shuffle, look.shuffle * 0.2}};
    double sum = 0;
    for (const auto& [kind, weight] : weights) {
        sum += weight;
        // The strict comparison keeps a weight of 0 from being chosen, even on a draw of 0.
        if (sum > u) return kind;
    }
    return std::nullopt;
}

void BlobScene::light(const Candidate& c, double time, double until, bool burst,
                      std::optional<RegionKind> region, std::optional<std::int64_t> patch,
                      std::optional<double> hue) {
    Lit& l = lit_[c.id];
    // Clears whatever an earlier box under this id left behind, such as its hidden time.
    l = Lit{};
    l.born = time;
    l.until = until;
    l.rect = c.rect;
    l.labelRect = c.rect;
    l.source = c.source;
    l.burst = burst;
    l.region = region;
    l.patch = patch;
    l.hue = hue;
}

// Moves the boxes with their blobs and removes the expired ones. A box whose blob is gone stays at
// its last place until its time runs out, but the anchor goes at once so that anchorFace can
// choose another face.
void BlobScene::followLit(Step& s) {
    for (auto it = lit_.begin(); it != lit_.end();) {
        Lit& l = it->second;
        if (auto c = s.byID.find(it->first); c != s.byID.end()) {
            l.rect = c->second.rect;
        } else if (l.anchor) {
            it = lit_.erase(it);
            continue;
        }
        if (!(l.until > s.time))
            it = lit_.erase(it);
        else
            ++it;
    }
}

// Keeps at most one anchor and leaves it alone while it lasts. A new one is the settled face with
// the highest steady_ count; on a tie the first in the list wins.
void BlobScene::anchorFace(Step& s) {
    if (std::any_of(lit_.begin(), lit_.end(), [](const auto& e) { return e.second.anchor; })) return;
    const Candidate* best = nullptr;
    std::int64_t bestCount = 0;
    for (const auto& c : s.settled) {
        if (c.source != Source::face) continue;
        const std::int64_t count = steady_.contains(c.id) ? steady_.at(c.id) : 0;
        if (!best || count > bestCount) {
            best = &c;
            bestCount = count;
        }
    }
    if (!best) return;
    // If a patch had already lit this face, its box is overwritten and becomes the anchor, losing
    // its patch, hue and region.
    Lit& l = lit_[best->id];
    l = Lit{};
    l.born = s.time;
    l.until = std::numeric_limits<double>::infinity();
    l.rect = best->rect;
    l.labelRect = best->rect;
    l.source = Source::face;
    l.anchor = true;
}

void BlobScene::bearResidents(Step& s) {
    const BlobSound& sound = *s.sound;
    // Ranges from 0.3 to 1. With density 10 and intensity 0.5 the gain is 0.79 and the target 8;
    // in silence the target is 3.
    const double gain =
        (sound.level > 0.04 && sound.heard) ? std::min(1.0, intensity_ * 1.4) * 0.7 + 0.3 : 0.3;
    const auto target = saturatingRound<std::int64_t>(settings.density * gain);
    // Births come with beats. Without a beat lock a timer of 0.45 seconds stands in for them.
    const bool birth = s.newBeats > 0 || (!s.locked && s.time - lastResidentBirth_ > 0.45) || s.dropped;
    if (!birth) return;
    lastResidentBirth_ = s.time;
    // Two per birth fill the scene gradually, while a drop fills it up to the target at once.
    // Surplus residents are not removed but run out after four beats.
    const std::int64_t births = s.dropped ? target : 2;
    const auto residents = static_cast<std::int64_t>(std::count_if(
        lit_.begin(), lit_.end(), [](const auto& e) { return !e.second.burst && !e.second.anchor; }));
    // target may be saturated; max() before the subtraction keeps it from overflowing.
    const std::int64_t room = target > residents ? target - residents : 0;
    const std::int64_t n = std::min(births, room);
    for (std::int64_t i = 0; i < n; ++i) {
        auto c = nextCandidate(s.settled, s.look, std::nullopt);
        if (!c) break;
        const auto kind = regionPick(s.look, false);
        light(*c, s.time, s.time + 4 * s.beatPeriod, false, kind, std::nullopt, std::nullopt);
    }
}

// A density of 10 asks for 20 boxes, fewer if the unlit blobs run out. They end just before the
// next beat and carry no patch id, so level patches do not count them as their own.
void BlobScene::burstOnDrop(Step& s) {
    if (!s.dropped) return;
    const auto m = saturatingRound<std::int64_t>(settings.density * 2);
    for (std::int64_t i = 0; i < m; ++i) {
        auto c = nextCandidate(s.settled, s.look, std::nullopt);
        if (!c) break;
        const auto kind = regionPick(s.look, true);
        light(*c, s.time, s.time + 0.95 * s.beatPeriod, true, kind, std::nullopt, std::nullopt);
    }
}

void BlobScene::placeFromPatches(Step& s) {
    const BlobSound& sound = *s.sound;
    // Unlike in bearResidents, silence gives the full gain here, so patches without music behind
    // them still place at full size.
    const double gain =
        (sound.level > 0.04 && sound.heard) ? std::min(1.0, intensity_ * 1.4) * 0.6 + 0.4 : 1.0;
    for (const auto& p : s.active) {
        const bool isBurst = p.reaction == BlobPatch::Reaction::burst;
        const auto patchRegion = BlobPatch::region(p.reaction);
        if (!isBurst && !patchRegion) continue;
        const double e = envelope(p.id);
        // With density 10, gain 1 and a wave of 0 a burst has size 14, and with a wave of 1 it has
        // 21. Region patches work with a fixed 4.
        const double size =
            isBurst ? settings.density * 1.4 * gain * (std::max(0.0, sound.wave) * 0.5 + 1) : 4.0;
        const std::optional<double> hue = p.hue >= 0 ? std::optional<double>(p.hue) : std::nullopt;
        const double life = std::max(0.08, p.decay * (isBurst ? 1.0 : 2.5));

        std::int64_t n = 0;
        if (p.mode == BlobPatch::Mode::level) {
            // A level patch only adds what it lacks: envelope 0.5, amount 1 and size 14 ask for 7,
            // so with 5 already lit it places 2.
            const auto mine = static_cast<std::int64_t>(std::count_if(
                lit_.begin(), lit_.end(), [&](const auto& entry) { return entry.second.patch == p.id; }));
            const auto r = saturatingRound<std::int64_t>(e * p.amount * size);
            n = r > mine ? r - mine : 0;
            // Renewed each frame while the envelope is up; once it falls, the boxes last another
            // 0.15 seconds plus the decay.
            if (e > 0.15)
                for (auto& [id, l] : lit_)
                    if (l.patch == p.id) l.until = s.time + 0.15 + p.decay;
        } else if (s.fired.contains(p.id)) {
            // A hit places at least one box, however small the amount.
            n = std::max<std::int64_t>(1, saturatingRound<std::int64_t>(size * p.amount));
        }

        // A burst aimed anywhere goes through the look's preference for points; a region patch
        // aimed anywhere picks evenly from all the sources of that place.
        const std::optional<Place> place =
            (p.place == Place::anywhere && isBurst) ? std::nullopt : std::optional<Place>(p.place);
        const double until = s.time + (p.mode == BlobPatch::Mode::level ? p.decay + 0.15 : life);
        for (std::int64_t i = 0; i < n; ++i) {
            auto c = nextCandidate(s.settled, s.look, place);
            if (!c) break;
            const auto kind = isBurst ? regionPick(s.look, true) : patchRegion;
            light(*c, s.time, until, true, kind, p.id, hue);
        }
    }
}

// Removes the oldest boxes first, residents and patch boxes alike, but spares the anchor.
void BlobScene::capLit() {
    while (static_cast<int>(lit_.size()) > maxLit) {
        auto oldest = lit_.end();
        for (auto it = lit_.begin(); it != lit_.end(); ++it)
            if (!it->second.anchor && (oldest == lit_.end() || it->second.born < oldest->second.born))
                oldest = it;
        // Erasing end() would be undefined, so the loop gives up when only anchors are left.
        if (oldest == lit_.end()) return;
        lit_.erase(oldest);
    }
}

// Hides boxes by time without removing them: they keep ageing in lit_ and addBoxes leaves them out
// until hiddenUntil has passed.
void BlobScene::flicker(Step& s) {
    for (const auto& p : s.active) {
        if (p.reaction != BlobPatch::Reaction::flicker) continue;
        double chance = 0;
        double hold = 0.04;
        if (p.mode == BlobPatch::Mode::level) {
            // This chance is rolled again every frame, hence the factor of 0.3. A hit rolls once
            // per box with the full amount.
            chance = p.amount * envelope(p.id) * 0.3;
        } else {
            chance = s.fired.contains(p.id) ? p.amount : 0;
            // max() last keeps the floor for a NaN decay as well.
            hold = std::max(0.04, std::min(p.decay, 0.15));
        }
        if (!(chance > 0)) continue;
        for (auto& [id, l] : lit_) {
            if (l.anchor || !BlobPatch::holds(p.place, l.source)) continue;
            if (chance > draw()) l.hiddenUntil = s.time + hold;
        }
    }
}

void BlobScene::moveLabels(Step& s) {
    if (!s.beatStep) return;
    // addBoxes writes label text from this rect, so moving it only on beats keeps the numbers
    // still in between.
    for (auto& [id, l] : lit_) l.labelRect = l.rect;
}

}  // namespace orvane
