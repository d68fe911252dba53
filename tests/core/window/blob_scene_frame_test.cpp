/*
 * Checks what a BlobScene puts into a Frame: text lines, boxes with labels, accent colour, links,
 * regions, sparks and ghosts. A Runner holds the tracked rectangles and a clock that moves on 1/16
 * s a step; the tests change a BlobSound between steps and read the Frame the step returns,
 * sometimes beside the scene's lit map. Sound counters such as chordChanges are running totals, so
 * a test raises them to cause a hit, and the first step is their baseline. Boxes and effects need
 * time to appear, hence the warm-up loops before the checks.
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
using Scene = BlobScene::Scene;
using LifecycleKind = WindowLifecycle::Kind;
using T = BlobGraph::Topology;

TEST(BlobSceneFrame, HeadsUpLines) {
    BlobScene::Settings settings = noPatches();
    settings.scene = Scene::data;
    Runner run(settings);
    BlobSound s;
    s.tempo = 120;
    // Beat and bar are shown counting from 1: 13 % 4 + 1 is beat 2, and 13 / 4 + 1 is bar 4.
    s.beats = 13;
    s.beatLock = 0.5;
    s.key = Harmony::Key{9, true};
    auto f = run.step(s);
    EXPECT_EQ(f.hud, (std::vector<std::string>{"BPM 120   BEAT 2/4   BAR 4   LOCK 0.50", "KEY Am   CHORD —",
                                               "OBJ 00   PULSE ▯▯▯▯▯▯   LINKS ▯▯▯▯▯▯"}));

    s = BlobSound();
    s.chord = Harmony::Chord{10, true};
    // The bar number wraps: 70 / 4 + 1 = 18 is shown as 2, while the beat is 70 % 4 + 1 = 3.
    s.beats = 70;
    // 0.125 is exact in binary, so cutting it to two decimals is a true tie, which goes to the
    // even digit and prints 0.12.
    s.beatLock = 0.125;
    f = run.step(s);
    ASSERT_EQ(f.hud.size(), 3u);
    EXPECT_EQ(f.hud[0], "BPM —   BEAT 3/4   BAR 2   LOCK 0.12");
    EXPECT_EQ(f.hud[1], "KEY —   CHORD B♭m");
    s.chord.reset();
    EXPECT_EQ(run.step(s).hud[1], "KEY —   CHORD —");

    // The count of boxes and the pulse gauge.
    run.points = gridPoints(12);
    for (int i = 0; i < 10; ++i) run.step(s);
    s.zoneHits[SoundReactor::Zone::bass] = 2;  // a low hit pulses while nothing is locked
    f = run.step(s);
    char objects[16];
    std::snprintf(objects, sizeof objects, "OBJ %02zu", f.boxes.size());
    EXPECT_GT(f.boxes.size(), 0u);
    EXPECT_EQ(f.hud[2], std::string(objects) + "   PULSE ▮▮▮▮▮▮   LINKS ▯▯▯▯▯▯");

    // Scenes without the heads-up look have no lines.
    run.scene.setScene(Scene::surveillance);
    // setScene shows the new look at once; a morph would leave part of the data look in the next
    // frame.
    EXPECT_TRUE(run.step(s).hud.empty());
}

TEST(BlobSceneFrame, BoxesAndLabels) {
    Runner run(noPatches());
    run.points = gridPoints(30);
    run.faces = {Rect(0.45, 0.4, 0.1, 0.2)};
    const BlobSound silence;
    BlobScene::Frame f;
    for (int i = 0; i < 40; ++i) {
        f = run.step(silence);
        for (std::size_t b = 1; b < f.boxes.size(); ++b) {
            const auto& earlier = run.scene.lit().at(f.boxes[b - 1].id);
            EXPECT_GE(earlier.born, run.scene.lit().at(f.boxes[b].id).born);  // newest first
        }
        for (const auto& box : f.boxes) {
            const auto& lit = run.scene.lit().at(box.id);
            EXPECT_EQ(box.label.has_value(), box.anchor || box.id % 3 == 0) << box.id;
            if (box.label) {
                // The text comes from the labelRect kept in the lit entry, not from box.rect, so
                // the check has to use the same one.
                EXPECT_EQ(*box.label, BlobScene::labelText(Scene::surveillance, box.id, lit.labelRect,
                                                           lit.source, silence, false));
            }
            EXPECT_FALSE(box.meter.has_value());  // surveillance shows no meters
            EXPECT_GE(box.alpha, 0);
            EXPECT_LE(box.alpha, 1);
        }
    }
    ASSERT_FALSE(f.boxes.empty());
    const auto anchor = std::find_if(f.boxes.begin(), f.boxes.end(), [](const auto& b) { return b.anchor; });
    ASSERT_NE(anchor, f.boxes.end());
    EXPECT_EQ(anchor->label, "ID 001  X0960 Y0540");
    EXPECT_EQ(anchor->alpha, 0.7);
    EXPECT_EQ(anchor->scale, 1);
    EXPECT_EQ(anchor->weight, 1);

    // After 1.5 s of quiet the first six boxes lag in time, more the longer it lasts.
    const double quiet = 39 / 16.0;
    std::size_t lagging = 0;
    for (const auto& r : f.regions)
        if (r.kind == BlobScene::RegionKind::timeShift) {
            // The 40th step runs at 39 / 16 = 2.4375 s, so the shift is 2.4375 × 0.25 = 0.609375.
            // Times that are multiples of 1/16 add up exactly, which allows EXPECT_EQ.
            EXPECT_EQ(r.amount, quiet * 0.25);
            EXPECT_EQ(r.rect, f.boxes[lagging].rect);
            ++lagging;
        }
    EXPECT_EQ(lagging, std::min<std::size_t>(6, f.boxes.size()));
}

TEST(BlobSceneFrame, AccentHue) {
    Runner run(noPatches());
    BlobSound s;
    s.heard = true;
    s.chord = Harmony::Chord{11, false};
    double hue = 0;
    for (int i = 0; i < 200; ++i) hue = run.step(s).accentHue;
    EXPECT_NEAR(hue, 11.0 / 12, 1e-3);

    // Towards C the hue wraps through 1, never crossing the middle of the circle.
    s.chord = Harmony::Chord{1, false};
    // The short way from 11/12 to 1/12 is 2/12 through 1; the long way passes 0.5, which the
    // bounds reject. A value below 0.5 proves that the hue crossed over instead of stopping short
    // of 1.
    bool wrapped = false;
    for (int i = 0; i < 200; ++i) {
        const double h = run.step(s).accentHue;
        EXPECT_TRUE(h >= 11.0 / 12 - 1e-6 || h <= 1.0 / 12 + 1e-6) << h;
        wrapped = wrapped || h < 0.5;
    }
    EXPECT_TRUE(wrapped);

    // A minor key gives 0.55 even beside a major chord, so the key decides before the chord.
    // Without a key a minor chord gives 0.55, and a major chord or none gives 0.8. Sound that is
    // not heard gives 0 though a key is set.
    struct Case {
        bool heard;
        std::optional<Harmony::Key> key;
        std::optional<Harmony::Chord> chord;
        double saturation;
    } cases[] = {
        {true, Harmony::Key{2, true}, Harmony::Chord{2, false}, 0.55},
        {true, std::nullopt, Harmony::Chord{2, true}, 0.55},
        {true, std::nullopt, Harmony::Chord{2, false}, 0.8},
        {true, std::nullopt, std::nullopt, 0.8},
        {false, Harmony::Key{2, true}, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        s.heard = c.heard;
        s.key = c.key;
        s.chord = c.chord;
        EXPECT_EQ(run.step(s).accentSaturation, c.saturation);
    }

    // Harmony colour off: the hue stays and there is no saturation.
    run.scene.settings.harmonyColour = false;
    s.heard = true;
    // A chord at 6 would pull the hue towards 6/12 = 0.5 if harmony were still followed.
    s.chord = Harmony::Chord{6, false};
    const double before = run.step(s).accentHue;
    for (int i = 0; i < 20; ++i) {
        const auto f = run.step(s);
        EXPECT_EQ(f.accentHue, before);
        EXPECT_EQ(f.accentSaturation, 0);
    }
}

TEST(BlobSceneFrame, TopologyAndLinks) {
    BlobScene::Settings settings = noPatches();
    settings.patches = {BlobPatch(5, "chord", R::rewire, P::anywhere, M::hits, 1, 0.3, -1)};
    Runner run(settings);
    run.points = gridPoints(12);
    run.parts = {{LifecycleKind::eye,
                  {Rect(0.3, 0.5, 0.05, 0.03), Rect(0.5, 0.5, 0.05, 0.03), Rect(0.7, 0.5, 0.05, 0.03)}},
                 {LifecycleKind::mouth, {Rect(0.45, 0.8, 0.1, 0.05)}}};
    BlobSound s;
    // Every 8 beats the topology moves on; a fired rewire patch moves it too.
    struct Step {
        // The expected index into the surveillance list nearest, tree, star is (beats / 8 + fired
        // rewires) % 3. At 24 beats it is 3 % 3 = 0, nearest; one rewire makes it 4 % 3 = 1, tree;
        // at 32 beats with a second rewire (4 + 2) % 3 = 0 gives nearest again.
        std::int64_t beats;
        bool rewire;
        T topology;
    } steps[] = {{0, false, T::nearest}, {7, false, T::nearest},  {8, false, T::tree},
                 {16, false, T::star},   {24, false, T::nearest}, {24, true, T::tree},
                 {31, false, T::tree},   {32, true, T::nearest}};
    for (const auto& st : steps) {
        s.beats = st.beats;
        if (st.rewire) s.chordChanges += 1;
        EXPECT_EQ(run.step(s).topology, st.topology) << st.beats;
    }

    // Links join box centres in the surveillance look: dashed, straight, bowed by the bass.
    BlobScene::Frame f;
    for (int i = 0; i < 8; ++i) f = run.step(s);
    ASSERT_GE(f.boxes.size(), 2u);
    ASSERT_FALSE(f.links.empty());
    for (const auto& l : f.links) {
        EXPECT_TRUE(l.dashed);
        EXPECT_EQ(l.style, BlobScene::LinkStyle::straight);
        EXPECT_GT(l.alpha, 0.03);
        EXPECT_EQ(l.curve, f.bass * 0.22);
    }

    // Singing adds links from the mouth to at most two eyes, after all others.
    s.heard = true;
    s.pitch = 220;
    s.singing = 0.5;
    // Taken from the frame just before the singing. The links between boxes are expected to keep
    // their number over this one step, so the growth by two must come from the voice.
    const auto before = f.links.size();
    f = run.step(s);
    // Guards the index below, where size() - 2 would wrap round with fewer than two links.
    ASSERT_GE(f.links.size(), 2u);
    const Point mouth = Rect(0.45, 0.8, 0.1, 0.05).center();
    const Point eyes[] = {Rect(0.3, 0.5, 0.05, 0.03).center(), Rect(0.5, 0.5, 0.05, 0.03).center()};
    for (int i = 0; i < 2; ++i) {
        const auto& l = f.links[f.links.size() - 2 + i];
        EXPECT_EQ(l.from, mouth);
        EXPECT_EQ(l.to, eyes[i]);
        EXPECT_TRUE(l.dashed && l.accent);
        EXPECT_DOUBLE_EQ(l.alpha, 0.65);
    }
    EXPECT_EQ(f.links.size(), before + 2);
}

TEST(BlobSceneFrame, FlickeredBoxLeavesTheFrame) {
    BlobScene::Settings settings = noPatches();
    settings.scene = Scene::data;  // with meters
    settings.patches = {BlobPatch(1, "chord", R::flicker, P::points, M::hits, 1, 0.1, -1)};
    Runner run(settings);
    run.points = gridPoints(3);
    BlobSound s;
    BlobScene::Frame f;
    for (int i = 0; i < 12; ++i) f = run.step(s);
    ASSERT_FALSE(f.boxes.empty());
    const auto id = f.boxes[0].id;
    EXPECT_EQ(f.boxes[0].velocity, (Point{0, 0}));
    EXPECT_TRUE(f.boxes[0].meter.has_value());

    // The hit falls on the step at 0.75 s and hides the boxes until 0.85 s: the step at 0.8125 s
    // still shows none, the one at 0.875 s shows them again.
    s.chordChanges = 1;
    f = run.step(s);
    EXPECT_TRUE(f.boxes.empty());
    EXPECT_TRUE(f.links.empty());
    f = run.step(s);  // hidden for 0.1 s
    EXPECT_TRUE(f.boxes.empty());
    f = run.step(s);
    const auto back = std::find_if(f.boxes.begin(), f.boxes.end(), [&](const auto& b) { return b.id == id; });
    ASSERT_NE(back, f.boxes.end());
    // Velocity is measured from the frame before, so a box that was not in it has none for one
    // frame. That is different from the zero of a box standing still.
    EXPECT_FALSE(back->velocity.has_value());
    f = run.step(s);
    for (const auto& b : f.boxes) EXPECT_EQ(b.velocity, (Point{0, 0}));
}

TEST(BlobSceneFrame, RegionsSparksAndGhosts) {
    BlobScene::Settings settings = noPatches();
    settings.scene = Scene::censor;
    settings.patches = {BlobPatch(1, "chord", R::sparks, P::points, M::hits, 0.6, 0.2, -1),
                        BlobPatch(2, "track:Pad", R::trail, P::anywhere, M::level, 1, 0.5, -1)};
    Runner run(settings);
    run.points = gridPoints(20);
    run.faces = {Rect(0.4, 0.6, 0.2, 0.25)};
    BlobSound s;
    // The track is listed from the start, even at level 0, because a patch whose track is missing
    // is inactive.
    s.tracks = {{"Pad", BlobSound::Track(0, 0)}};
    BlobScene::Frame f;
    for (int i = 0; i < 4; ++i) f = run.step(s);

    // The censor look lays a mosaic over the anchored face.
    const auto anchor = std::find_if(f.boxes.begin(), f.boxes.end(), [](const auto& b) { return b.anchor; });
    ASSERT_NE(anchor, f.boxes.end());
    const auto mosaic = std::find_if(f.regions.begin(), f.regions.end(), [&](const auto& r) {
        return r.kind == BlobScene::RegionKind::mosaic && r.rect == anchor->rect;
    });
    ASSERT_NE(mosaic, f.regions.end());
    EXPECT_DOUBLE_EQ(mosaic->amount, 0.6 * 0.6 * 0.6 + 0.4);
    EXPECT_EQ(anchor->label, "REDACTED");

    // A hits sparks patch picks round(0.6 × 4) + 1 points; sparks end after the decay.
    EXPECT_TRUE(f.sparks.empty());
    // The censor look has a spark weight of 0, so the sparks below come from the patch.
    s.chordChanges = 1;
    f = run.step(s);
    EXPECT_GE(f.sparks.size(), 1u);
    EXPECT_LE(f.sparks.size(), 3u);
    // Fired at 0.25 s with a decay of 0.2 s, the sparks show at 0.3125, 0.375 and 0.4375 s and are
    // gone at 0.5 s.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(run.step(s).sparks.empty());
    EXPECT_TRUE(run.step(s).sparks.empty());

    // A trail leaves ghosts of the frames 2, 4 … 10 back.
    s.tracks["Pad"].level = 1;
    for (int i = 0; i < 12; ++i) f = run.step(s);
    ASSERT_FALSE(f.ghosts.empty());
    EXPECT_EQ(f.lines.at(2), 1);
    // Ghosts run from newest to oldest and fade with age: 0.6 × 10/12 = 0.5 at 2 frames back, 0.6
    // × 2/12 = 0.1 at 10 frames back.
    EXPECT_DOUBLE_EQ(f.ghosts.front().alpha, 0.6 * (1 - 2.0 / 12));
    EXPECT_DOUBLE_EQ(f.ghosts.back().alpha, 0.6 * (1 - 10.0 / 12));
    EXPECT_LE(f.ghosts.size(), 5 * f.boxes.size());
}
