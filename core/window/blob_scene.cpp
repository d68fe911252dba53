/*
 * Runs the blob scene frame by frame and writes its text labels. A look is a set of weights and
 * link rules per scene; setScene jumps to one and morph blends towards it, both through lookFrom_,
 * lookTo_ and morph_. An update carries one Step through a fixed chain of stages, with advanceTime
 * first because it fills in the time step and the blended look, and assemble last to make the
 * frame.
 */
#include "core/window/blob_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/base/format.h"
#include "core/base/numeric.h"

namespace orvane {

namespace {

using Topology = BlobGraph::Topology;

// The eighteen numbers of a look, in field order.
constexpr double BlobScene::Look::*kLookNumbers[] = {
    &BlobScene::Look::rect,       &BlobScene::Look::brackets, &BlobScene::Look::crosshair,
    &BlobScene::Look::ring,       &BlobScene::Look::labels,   &BlobScene::Look::links,
    &BlobScene::Look::dashed,     &BlobScene::Look::steps,    &BlobScene::Look::invert,
    &BlobScene::Look::mosaic,     &BlobScene::Look::shuffle,  &BlobScene::Look::hatch,
    &BlobScene::Look::faceMosaic, &BlobScene::Look::sweep,    &BlobScene::Look::hud,
    &BlobScene::Look::sparks,     &BlobScene::Look::meters,   &BlobScene::Look::points,
};

struct LookRow {
    double numbers[18];
    std::vector<Topology> topologies;
};

// One row per scene in declaration order; the numbers in field order.
const LookRow& lookRow(BlobScene::Scene scene) {
    static const LookRow rows[] = {
        // rect brackets crosshair ring labels links dashed steps invert mosaic shuffle hatch
        // faceMosaic sweep hud sparks meters points
        {{1, 0, 1, 0, 1, 1, 1, 0, 0.35, 0, 0, 0, 0, 1, 0, 0.6, 0, 0.6},
         {Topology::nearest, Topology::tree, Topology::star}},
        {{0.15, 0, 0, 1, 0.3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0.9},
         {Topology::web, Topology::tree, Topology::nearest}},
        {{1, 0, 0, 0, 0.8, 0.6, 0, 1, 0.15, 0.7, 0, 0, 1, 0, 0, 0, 0, 0.4},
         {Topology::nearest, Topology::chain}},
        {{0, 1, 0.4, 0, 1, 0.8, 0, 1, 0.2, 0, 0, 0.6, 0, 1, 1, 0, 1, 0.5}, {Topology::chain, Topology::tree}},
        {{1, 0, 0, 0, 0.7, 0.7, 1, 0, 0.3, 0, 0.8, 0, 0, 0, 0, 0.5, 0, 0.5},
         {Topology::nearest, Topology::star}},
    };
    // The scene's enum position picks the row, so a new scene needs its row at the same place in
    // the table.
    return rows[static_cast<int>(scene)];
}

// Eases a 0 to 1 progress with zero slope at both ends: 0.25 gives 0.15625 and 0.5 stays 0.5.
double smooth(double m) { return m * m * (3 - 2 * m); }

}  // namespace

BlobScene::Look BlobScene::Look::of(Scene scene) {
    const LookRow& row = lookRow(scene);
    Look look;
    for (int i = 0; i < 18; ++i) look.*kLookNumbers[i] = row.numbers[i];
    look.topologies = row.topologies;
    return look;
}

BlobScene::Look BlobScene::Look::mix(const Look& a, const Look& b, double t) {
    if (t >= 1) return b;
    if (t <= 0) return a;
    Look out;
    for (auto field : kLookNumbers) out.*field = a.*field + (b.*field - a.*field) * t;
    // Link rules can't be blended, so they switch half way while the numbers slide: 1 to 0.15
    // gives 0.575 there.
    out.topologies = t < 0.5 ? a.topologies : b.topologies;
    return out;
}

// The initialisers read settings, scene_ and lookFrom_, so the class must declare those ahead of
// the members that use them.
BlobScene::BlobScene(Settings s)
    : settings(std::move(s)), scene_(settings.scene), lookFrom_(Look::of(scene_)), lookTo_(lookFrom_) {}

void BlobScene::setScene(Scene scene) {
    scene_ = scene;
    lookTo_ = Look::of(scene);
    lookFrom_ = lookTo_;
    morph_ = 1;
}

void BlobScene::morph(Scene to, double seconds) {
    // The current blend becomes the new start, so a morph begun during another doesn't jump. This
    // must run before lookTo_ and morph_ are overwritten.
    lookFrom_ = Look::mix(lookFrom_, lookTo_, smooth(morph_));
    lookTo_ = Look::of(to);
    scene_ = to;
    morph_ = 0;
    // max() keeps 0.1 for a NaN duration as well.
    morphSeconds_ = std::max(0.1, seconds);
}

void BlobScene::advanceTime(Step& s) {
    // Going back in time gives 0 and a long gap at most 0.2, so after a 5 second pause a 2 second
    // morph moves on by 0.1 rather than ending.
    s.dt = std::max(0.0, std::min(0.2, s.time - lastTime_));
    lastTime_ = s.time;
    morph_ = std::min(1.0, morph_ + s.dt / morphSeconds_);
    s.look = Look::mix(lookFrom_, lookTo_, smooth(morph_));
}

BlobScene::Frame BlobScene::update(double time, const std::vector<Rect>& faces, const Parts& parts,
                                   const std::vector<Rect>& motion, const std::vector<Rect>& points,
                                   const BlobSound& sound) {
    Step s;
    s.time = time;
    s.sound = &sound;
    advanceTime(s);
    track(s, faces, parts, motion, points);
    settle(s);
    readSound(s);
    followEnvelopes(s);
    detectDrop(s);
    runPatches(s);

    followLit(s);
    anchorFace(s);
    bearResidents(s);
    burstOnDrop(s);
    placeFromPatches(s);
    capLit();
    flicker(s);
    moveLabels(s);

    return assemble(s);
}

std::string BlobScene::note(double hz) {
    // Written as a negation so that NaN also gives the dash.
    if (!(hz > 20)) return "—";
    // Semitones with 440 Hz as 69: 440 gives index 69 % 12 = 9 and octave 69 / 12 - 1 = 4. Above
    // 20 Hz the number is at least 15, so the division never meets a negative.
    const auto m = saturatingRound<std::int64_t>(12 * std::log2(hz / 440) + 69);
    return std::string(Harmony::names()[floorMod<std::int64_t>(m, 12)]) + std::to_string(m / 12 - 1);
}

std::string BlobScene::bar(double x) {
    const int n = x >= 1 ? 6 : std::clamp(saturatingRound<int>(std::max(x, 0.0) * 6), 0, 6);
    std::string out;
    for (int i = 0; i < 6; ++i) out += i < n ? "▮" : "▯";
    return out;
}

std::string BlobScene::labelText(Scene scene, std::int64_t id, const Rect& rect, Source source,
                                 const BlobSound& sound, bool voiceOn) {
    // A mouth with the voice on shows its pitch in every scene, so this comes before the switch.
    if (source == Source::mouth && voiceOn)
        return "♪ " + note(sound.pitch) + " " + formatFixed(sound.pitch, 0) + "Hz";
    // floorMod keeps the number from 0 up even for a negative id, so the remainders below print
    // without a sign.
    const std::int64_t n = floorMod<std::int64_t>(id, sourceStride);
    const long long shortID = n % 1000;
    char buf[96];
    switch (scene) {
        case Scene::surveillance:
            std::snprintf(buf, sizeof buf, "ID %03lld  X%04lld Y%04lld", shortID,
                          static_cast<long long>(saturatingCast<std::int64_t>(rect.midX() * 1920)),
                          static_cast<long long>(saturatingCast<std::int64_t>(rect.midY() * 1080)));
            return buf;
        case Scene::constellation:
            std::snprintf(buf, sizeof buf, "%03lld", shortID);
            return buf;
        case Scene::censor:
            if (source == Source::face) return "REDACTED";
            std::snprintf(buf, sizeof buf, "ID %03lld", shortID);
            return buf;
        case Scene::data: {
            // Sizes are scaled to a 1920 by 1080 picture: a rect 0.25 wide and 0.5 high gives
            // W480, H540 and an area of 259.2k.
            const double w = rect.width() * 1920, h = rect.height() * 1080;
            std::snprintf(buf, sizeof buf, "W%03lld H%03lld  A",
                          static_cast<long long>(saturatingCast<std::int64_t>(w)),
                          static_cast<long long>(saturatingCast<std::int64_t>(h)));
            return buf + formatFixed(w * h / 1000, 1) + "k";
        }
        case Scene::corruption:
            std::snprintf(buf, sizeof buf, "ERR 0x%02llX", static_cast<unsigned long long>(n % 256));
            return buf;
    }
    return {};
}

}  // namespace orvane
