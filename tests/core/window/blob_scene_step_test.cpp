#include <gtest/gtest.h>

#include <cmath>

#include "core/window/blob_scene.h"
#include "tests/core/window/blob_scene_support.h"

using namespace orvane;
using namespace orvane::blobtest;
using Zone = SoundReactor::Zone;
using Role = InstrumentRole;
using R = BlobPatch::Reaction;
using P = BlobPatch::Place;
using M = BlobPatch::Mode;

TEST(BlobSceneStep, SoundEventsAndEnvelopes) {
    Runner run;  // standard patches
    BlobSound s;
    s.heard = true;
    s.level = 0.5;
    s.roleHits = {{Role::hit, 5}, {Role::sparkle, 2}};
    s.beats = 10;
    s.claps = 3;
    s.zoneHits = {{Zone::subBass, 4}, {Zone::mid, 1}, {Zone::highMid, 1}};

    // The first summary is only the baseline: nothing counts, no hits patch fires.
    auto f = run.step(s);
    EXPECT_EQ(f.pulse, 0);
    EXPECT_EQ(f.snare, 0);
    EXPECT_EQ(f.hat, 0);
    EXPECT_EQ(f.pulses, 0);
    EXPECT_EQ(f.lines, (std::map<std::int64_t, double>{{1, 0}, {2, 0}, {3, 0}, {4, 0}}));

    // A new kick pulses and fires the pulse patch.
    s.roleHits[Role::hit] = 6;
    f = run.step(s);
    EXPECT_EQ(f.pulse, 1);
    EXPECT_EQ(f.pulses, 1);
    EXPECT_EQ(f.lines.at(1), 1);

    // A repeated time is no time step: envelopes stand still.
    run.next = run.time;
    f = run.step(s);
    EXPECT_EQ(f.pulse, 1);
    EXPECT_EQ(f.lines.at(1), 1);
    EXPECT_EQ(f.pulses, 1);

    // With a `hit` role entry, low-zone hits are no kicks (the kick was just heard).
    s.zoneHits[Zone::subBass] = 5;
    f = run.step(s);
    EXPECT_EQ(f.pulses, 1);
    EXPECT_NEAR(f.pulse, std::exp(-run.dt / 0.2), 1e-12);

    // A jump of seconds counts as 0.2 s.
    run.next = run.time + 5;
    f = run.step(s);
    EXPECT_NEAR(f.pulse, std::exp(-run.dt / 0.2) * std::exp(-1.0), 1e-12);
    EXPECT_NEAR(f.lines.at(1), std::exp(-run.dt / 0.35) * std::exp(-0.2 / 0.35), 1e-12);

    // Snares: mid and high hits without a low one; with a low hit they are none, a clap is one.
    s.zoneHits[Zone::mid] += 1;
    s.zoneHits[Zone::highMid] += 1;
    f = run.step(s);
    EXPECT_EQ(f.snare, 1);
    EXPECT_EQ(f.lines.at(2), 1);  // snare → links
    run.next += 1;                // let it fall
    run.step(s);
    s.zoneHits[Zone::mid] += 1;
    s.zoneHits[Zone::highMid] += 1;
    s.zoneHits[Zone::subBass] += 1;
    f = run.step(s);
    EXPECT_LT(f.snare, 1);
    s.claps += 1;
    f = run.step(s);
    EXPECT_EQ(f.snare, 1);

    // Hats: a sparkle hit or an air onset.
    s.roleHits[Role::sparkle] += 1;
    f = run.step(s);
    EXPECT_EQ(f.hat, 1);
    EXPECT_EQ(f.lines.at(3), 1);
    EXPECT_EQ(f.lines.at(4), 1);
    f = run.step(s);
    EXPECT_LT(f.hat, 1);
    s.zoneHits[Zone::air] = 1;
    EXPECT_EQ(run.step(s).hat, 1);
}

TEST(BlobSceneStep, PulseFallsBackToTheBeat) {
    Runner run(noPatches());
    BlobSound s;
    s.heard = true;
    s.tempo = 120;
    s.beatLock = 0.9;
    run.step(s);
    // One kick, then beats: only beats more than max(2 × 0.5 s, 1.2 s) after it pulse.
    std::int64_t pulses = 0;
    for (int i = 0; i < 64; ++i) {
        if (i == 0) s.roleHits[Role::hit] = 1;
        if (i % 8 == 4) s.beats += 1;
        const auto f = run.step(s);
        if (f.pulses > pulses && i > 0) {
            EXPECT_EQ(i % 8, 4) << i;
            EXPECT_GT(run.time - 1.0 / 16, 1.2);
        }
        pulses = f.pulses;
    }
    EXPECT_EQ(pulses, 7);  // the kick, then the beats from 1.3125 s on

    // At 40 bpm or below nothing is locked: a chord change pulses once no low hit came for 1.2 s.
    s.tempo = 40;
    s.chordChanges += 1;
    EXPECT_EQ(run.step(s).pulses, pulses + 1);
}

TEST(BlobSceneStep, PatchEnvelopes) {
    BlobScene::Settings settings;
    settings.patches = {
        BlobPatch(7, "track:Bass", R::grow, P::motion, M::level, 0.5, 0.5, -1),
        BlobPatch(8, "track:Gone", R::burst, P::anywhere, M::hits, 0.7, 0.3, -1),
        BlobPatch(9, "chord", R::rewire, P::anywhere, M::hits, 1, 0.3, -1),
        BlobPatch(10, "zone:bogus", R::flash, P::anywhere, M::hits, 1, 0.3, -1),
    };
    Runner run(settings);
    run.dt = 1.0 / 32;
    BlobSound s;
    s.tracks = {{"Bass", BlobSound::Track(1, 0)}};
    s.pads = {{9, 4}};

    // A stem that is not playing makes its patch inactive.
    auto f = run.step(s);
    EXPECT_EQ(f.lines, (std::map<std::int64_t, double>{{7, 0}, {9, 0}, {10, 0}}));
    // A level patch rises within about 0.02 s.
    f = run.step(s);
    EXPECT_EQ(f.lines.at(7), 1);
    // … and falls with its decay.
    s.tracks["Bass"].level = 0;
    f = run.step(s);
    EXPECT_NEAR(f.lines.at(7), 1 - run.dt / 0.5, 1e-12);

    // A press of a patch's pad fires it; a source key naming nothing never does.
    s.pads[9] = 5;
    f = run.step(s);
    EXPECT_EQ(f.lines.at(9), 1);
    EXPECT_EQ(f.lines.at(10), 0);
    EXPECT_EQ(f.flash, 0);
    f = run.step(s);
    EXPECT_LT(f.lines.at(9), 1);

    // Only patches for missing stems: the standard set acts instead.
    run.scene.settings.patches = {settings.patches[1]};
    f = run.step(s);
    EXPECT_EQ(f.lines.size(), 4u);
    EXPECT_TRUE(f.lines.contains(1) && f.lines.contains(4));

    // No patch on: none act.
    run.scene.settings.patches = {settings.patches[2]};
    run.scene.settings.patches[0].on = false;
    EXPECT_TRUE(run.step(s).lines.empty());
}

namespace {

// Steps at `level` until `until`; returns the times of the frames in which a drop fired.
std::vector<double> holdLevel(Runner& run, BlobSound& s, double level, double until) {
    std::vector<double> drops;
    s.level = level;
    std::int64_t count = -1;
    while (run.next < until) {
        if (s.tempo > 40) s.beats = static_cast<std::int64_t>(run.next / 0.5) + 1;
        const auto f = run.step(s);
        if (count >= 0 && f.drops > count) {
            drops.push_back(run.time);
            EXPECT_EQ(f.flash, 1);
            EXPECT_EQ(f.pulse, 1);
        }
        count = f.drops;
    }
    return drops;
}

}  // namespace

TEST(BlobSceneStep, DropsAreSpaced) {
    BlobScene::Settings settings = noPatches();
    settings.autoScenes = true;
    Runner run(settings);
    BlobSound s;
    s.heard = true;

    // Unlocked: a jump after more than 6 s of sound drops at once, and morphs the scene on.
    EXPECT_TRUE(holdLevel(run, s, 0.1, 8).empty());
    auto first = holdLevel(run, s, 1, 12);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_LT(first[0], 9);
    EXPECT_EQ(run.scene.scene(), BlobScene::Scene::constellation);

    // The next jump within 20 s of it does nothing; one after 20 s drops again.
    EXPECT_TRUE(holdLevel(run, s, 0.1, 18).empty());
    EXPECT_TRUE(holdLevel(run, s, 1, 24).empty());
    EXPECT_TRUE(holdLevel(run, s, 0.1, 34).empty());
    auto second = holdLevel(run, s, 1, 38);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_GT(second[0] - first[0], 20);
    EXPECT_EQ(run.scene.scene(), BlobScene::Scene::censor);
}

TEST(BlobSceneStep, DropsNeedSixSecondsOfSound) {
    Runner run(noPatches());
    BlobSound s;
    s.heard = true;
    s.wave = 0.3;  // a build-up, so the long level does not matter
    auto drops = holdLevel(run, s, 1, 10);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_GT(drops[0], 6);
    EXPECT_LT(drops[0], 6.2);
}

TEST(BlobSceneStep, LockedDropWaitsForTheBar) {
    Runner run(noPatches());
    BlobSound s;
    s.heard = true;
    s.tempo = 120;
    s.beatLock = 1;
    EXPECT_TRUE(holdLevel(run, s, 0.1, 8).empty());
    auto drops = holdLevel(run, s, 1, 14);
    ASSERT_EQ(drops.size(), 1u);
    // On a new beat whose count is a multiple of 4: beat n starts at (n − 1) × 0.5 s.
    const double beatStart = drops[0] / 0.5;
    EXPECT_EQ(beatStart, std::floor(beatStart));
    EXPECT_EQ((static_cast<std::int64_t>(beatStart) + 1) % 4, 0);
}
