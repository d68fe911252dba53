/*
 * Checks which boxes a BlobScene keeps lit, by stepping a Runner and reading scene.lit() more than
 * the drawn frame. The map holds residents that are renewed up to a target, an anchor on a settled
 * face, short bursts, and boxes lit by patches. Tests switch off what they do not study, with
 * noPatches() or a density of 0. Births, ends and hiding are compared with run.time, the time of
 * the latest step.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/window/blob_scene.h"
#include "tests/core/window/blob_scene_support.h"

using namespace orvane;
using namespace orvane::blobtest;
using R = BlobPatch::Reaction;
using P = BlobPatch::Place;
using M = BlobPatch::Mode;
using Source = BlobScene::Source;
using Lit = BlobScene::Lit;

namespace {

int countIf(const BlobScene& scene, auto pred) {
    int n = 0;
    for (const auto& [id, l] : scene.lit()) n += pred(id, l) ? 1 : 0;
    return n;
}

// This does not look at the patch field, so it suits tests without patches, as in its uses here.
bool isResident(const Lit& l) { return !l.burst && !l.anchor; }

}  // namespace

TEST(BlobSceneLit, ResidentsWithoutTempo) {
    Runner run(noPatches());
    run.points = gridPoints(12);
    run.faces = {Rect(0.4, 0.6, 0.2, 0.25)};
    const BlobSound silence;

    double lastBirth = -1;
    int most = 0;
    for (int i = 0; i < 96; ++i) {
        run.step(silence);
        int born = 0;
        for (const auto& [id, l] : run.scene.lit()) {
            if (l.anchor) {
                EXPECT_EQ(l.source, Source::face);
                EXPECT_TRUE(std::isinf(l.until));
                continue;
            }
            // Faces are lit only as the anchor or by face patches.
            EXPECT_NE(l.source, Source::face);
            EXPECT_EQ(l.until - l.born, 2.0);  // 4 × 0.5 s without a tempo
            if (l.born == run.time) ++born;
        }
        if (born > 0) {
            EXPECT_LE(born, 2);
            if (lastBirth >= 0) {
                EXPECT_GT(run.time - lastBirth, 0.45);
            }
            lastBirth = run.time;
        }
        const int residents = countIf(run.scene, [](auto, const Lit& l) { return isResident(l); });
        EXPECT_LE(residents, 3);  // density 10 in silence: 10 × 0.3
        most = std::max(most, residents);
    }
    // A step lights at most 2, so reaching 3 takes two rounds of births. A life of 2 s outlasts
    // the gap of about 0.5 s between rounds, so they overlap.
    EXPECT_EQ(most, 3);
    EXPECT_EQ(countIf(run.scene, [](auto, const Lit& l) { return l.anchor; }), 1);
}

TEST(BlobSceneLit, AnchorFollowsTheLongestSeenFace) {
    BlobScene::Settings settings = noPatches();
    settings.patches = {BlobPatch(1, "chord", R::flicker, P::anywhere, M::hits, 1, 0.1, -1)};
    Runner run(settings);
    const Rect first(0.1, 0.1, 0.2, 0.25), second(0.6, 0.1, 0.2, 0.25);
    BlobSound s;
    run.faces = {first};
    run.step(s);
    EXPECT_TRUE(run.scene.lit().empty());  // seen once: not settled
    run.faces = {first, second};
    // The first face has now been seen twice and the second once, so the first is the one that can
    // become the anchor.
    run.step(s);
    ASSERT_EQ(run.scene.lit().size(), 1u);
    const auto anchorID = run.scene.lit().begin()->first;
    EXPECT_EQ(anchorID, 1);  // face source 0, tracker id 1
    EXPECT_TRUE(run.scene.lit().at(anchorID).anchor);

    // Never flickered.
    s.chordChanges = 1;
    auto f = run.step(s);
    // A value still at 0 means the flicker passed the anchor over, although its place is anywhere
    // and its amount is 1.
    EXPECT_EQ(run.scene.lit().at(anchorID).hiddenUntil, 0);
    ASSERT_FALSE(f.boxes.empty());
    EXPECT_TRUE(f.boxes[0].anchor);

    // It stays while the tracker holds its blob (8 missed frames), then the other face takes over.
    run.faces = {second};
    for (int i = 0; i < 8; ++i) {
        run.step(s);
        EXPECT_TRUE(run.scene.lit().contains(anchorID)) << i;
    }
    // The ninth step without the first face drops its blob. The second face settled long ago, so
    // it becomes the anchor in the same step and no frame goes without one.
    run.step(s);
    EXPECT_FALSE(run.scene.lit().contains(anchorID));
    ASSERT_EQ(run.scene.lit().size(), 1u);
    EXPECT_EQ(run.scene.lit().begin()->first, 2);
}

TEST(BlobSceneLit, DropClearsAndRefills) {
    Runner run(noPatches());
    // After the drop up to 10 residents and 20 bursts each need a blob, so 60 points leave room to
    // spare.
    run.points = gridPoints(60);
    run.faces = {Rect(0.4, 0.6, 0.2, 0.25)};
    BlobSound s;
    s.heard = true;
    s.level = 0.1;
    while (run.next < 8) run.step(s);
    EXPECT_GT(countIf(run.scene, [](auto, const Lit& l) { return isResident(l); }), 0);

    // The quiet 8 s come first because a drop needs more than 6 s of sound before the jump. The
    // limit of 12 s below ends the wait if no drop fires.
    s.level = 1;
    BlobScene::Frame f;
    while (f.drops == 0 && run.next < 12) f = run.step(s);
    ASSERT_EQ(f.drops, 1);
    // Everything but the anchor is new: residents up to the target, then density × 2 bursts.
    const auto target = std::lround(10 * (std::min(1.0, f.intensity * 1.4) * 0.7 + 0.3));
    EXPECT_EQ(countIf(run.scene, [](auto, const Lit& l) { return isResident(l); }), target);
    EXPECT_EQ(countIf(run.scene, [](auto, const Lit& l) { return l.burst; }), 20);
    EXPECT_EQ(countIf(run.scene, [](auto, const Lit& l) { return l.anchor; }), 1);
    for (const auto& [id, l] : run.scene.lit()) {
        if (l.anchor) continue;
        EXPECT_EQ(l.born, run.time);
        EXPECT_NE(l.source, Source::face);
        if (l.burst) {
            EXPECT_NEAR(l.until - l.born, 0.95 * 0.5, 1e-9);
        }
    }
}

TEST(BlobSceneLit, PatchPlacementsAndFlicker) {
    BlobScene::Settings settings = noPatches();
    settings.density = 0;  // no residents: only patches light boxes
    settings.patches = {
        BlobPatch(1, "chord", R::burst, P::anywhere, M::hits, 0.01, 0.3, 0.25),
        BlobPatch(2, "track:Pad", R::mosaic, P::points, M::level, 1, 0.5, -1),
        BlobPatch(3, "bar", R::flicker, P::points, M::hits, 1, 0.5, -1),
        BlobPatch(4, "beat", R::hatch, P::face, M::hits, 1, 0.2, -1),
    };
    Runner run(settings);
    run.points = gridPoints(10);
    run.motion = {Rect(0.1, 0.7, 0.1, 0.1)};
    run.faces = {Rect(0.4, 0.6, 0.2, 0.25), Rect(0.7, 0.6, 0.2, 0.25)};
    BlobSound s;
    s.tracks = {{"Pad", BlobSound::Track(0, 0)}};
    // The first step is the baseline for the hit counters; the second lets the faces settle, since
    // one sighting is not enough.
    run.step(s);
    run.step(s);

    // A hits patch that fires places at least one box, with its own hue.
    s.chordChanges = 1;
    run.step(s);
    const int bursts = countIf(run.scene, [](auto, const Lit& l) { return l.patch == 1; });
    // An amount of 0.01 would round to no box, so this tests the lower limit of one.
    EXPECT_EQ(bursts, 1);
    for (const auto& [id, l] : run.scene.lit())
        if (l.patch == 1) {
            EXPECT_EQ(l.hue, 0.25);
            EXPECT_TRUE(l.burst);
            EXPECT_DOUBLE_EQ(l.until - l.born, 0.3);
        }

    // A level patch with a region keeps e × amount × 4 boxes of its own lit.
    s.tracks["Pad"].level = 1;
    for (int i = 0; i < 4; ++i) run.step(s);
    EXPECT_EQ(countIf(run.scene, [](auto, const Lit& l) { return l.patch == 2; }), 4);
    for (const auto& [id, l] : run.scene.lit())
        if (l.patch == 2) {
            EXPECT_EQ(l.region, BlobScene::RegionKind::mosaic);
            EXPECT_EQ(l.source, Source::point);
            // The end lies 0.15 + 0.5 s past the latest step, not past born: a level that holds
            // keeps pushing it back.
            EXPECT_DOUBLE_EQ(l.until, run.time + 0.15 + 0.5);
        }

    // A face patch lights the face that is not the anchor.
    s.beats = 1;
    run.step(s);
    EXPECT_EQ(countIf(run.scene, [](auto, const Lit& l) { return l.patch == 4 && l.source == Source::face; }),
              1);

    // Flicker with amount 1 hides every box of its place for min(decay, 0.15) s.
    s.beats = 4;
    // A count of 4 is a multiple of four, so it starts a bar and fires patch 3. Its place is
    // points, so boxes of other sources keep a hiddenUntil in the past.
    auto f = run.step(s);
    for (const auto& [id, l] : run.scene.lit()) {
        if (l.source == Source::point)
            EXPECT_EQ(l.hiddenUntil, run.time + 0.15);
        else
            EXPECT_LT(l.hiddenUntil, run.time);
    }
    // An id is its source number × sourceStride + the tracker id, so the division gives the
    // source, and 6 is point.
    for (const auto& box : f.boxes) EXPECT_NE(box.id / BlobScene::sourceStride, 6);
}

TEST(BlobSceneLit, NeverMoreThanFortyEightBoxes) {
    BlobScene::Settings settings = noPatches();
    // At full level this asks for 1 × 30 × 4 = 120 boxes, well over the limit and over the 61
    // blobs on offer.
    settings.patches = {BlobPatch(1, "track:Pad", R::invert, P::anywhere, M::level, 30, 0.5, -1)};
    Runner run(settings);
    run.points = gridPoints(60);
    run.faces = {Rect(0.4, 0.6, 0.2, 0.25)};
    BlobSound s;
    s.tracks = {{"Pad", BlobSound::Track(1, 0)}};
    for (int i = 0; i < 10; ++i) {
        run.step(s);
        EXPECT_LE(run.scene.lit().size(), 48u);
    }
    // Reaching 48 exactly shows that the limit was met, not that too few boxes were wanted.
    EXPECT_EQ(run.scene.lit().size(), 48u);
    EXPECT_EQ(countIf(run.scene, [](auto, const Lit& l) { return l.anchor; }), 1);
}
