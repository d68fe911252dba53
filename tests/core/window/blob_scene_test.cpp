/*
 * Pins down the fixed tables and pure helpers of BlobScene, and how it passes from one Look to
 * another. The first two tests compare Look::of with a table and check Look::mix; the morph test
 * then relies on both to work out the look expected at a given time. The last two call the static
 * text helpers directly, with no scene or clock.
 */
#include "core/window/blob_scene.h"

#include <gtest/gtest.h>

#include <limits>

using namespace orvane;
using Scene = BlobScene::Scene;
using Look = BlobScene::Look;
using T = BlobGraph::Topology;

TEST(BlobSceneLook, LooksOfTheScenes) {
    // Field by field, the scenes in declaration order.
    struct Row {
        double Look::*field;
        // The columns follow allScenes: surveillance, constellation, censor, data, corruption.
        double values[5];
    } rows[] = {
        {&Look::rect, {1, 0.15, 1, 0, 1}},
        {&Look::brackets, {0, 0, 0, 1, 0}},
        {&Look::crosshair, {1, 0, 0, 0.4, 0}},
        {&Look::ring, {0, 1, 0, 0, 0}},
        {&Look::labels, {1, 0.3, 0.8, 1, 0.7}},
        {&Look::links, {1, 1, 0.6, 0.8, 0.7}},
        {&Look::dashed, {1, 0, 0, 0, 1}},
        {&Look::steps, {0, 0, 1, 1, 0}},
        {&Look::invert, {0.35, 0, 0.15, 0.2, 0.3}},
        {&Look::mosaic, {0, 0, 0.7, 0, 0}},
        {&Look::shuffle, {0, 0, 0, 0, 0.8}},
        {&Look::hatch, {0, 0, 0, 0.6, 0}},
        {&Look::faceMosaic, {0, 0, 1, 0, 0}},
        {&Look::sweep, {1, 0, 0, 1, 0}},
        {&Look::hud, {0, 0, 0, 1, 0}},
        {&Look::sparks, {0.6, 1, 0, 0, 0.5}},
        {&Look::meters, {0, 0, 0, 1, 0}},
        {&Look::points, {0.6, 0.9, 0.4, 0.5, 0.5}},
    };
    const std::vector<T> topologies[] = {
        {T::nearest, T::tree, T::star}, {T::web, T::tree, T::nearest},
        {T::nearest, T::chain},         {T::chain, T::tree},
        {T::nearest, T::star},
    };
    for (int s = 0; s < 5; ++s) {
        const Scene scene = BlobScene::allScenes[s];
        const Look look = Look::of(scene);
        // The 18 is the number of rows above, written by hand: a row added to the table stays
        // unchecked until it is raised.
        for (int r = 0; r < 18; ++r)
            EXPECT_EQ(look.*rows[r].field, rows[r].values[s]) << toString(scene) << " " << r;
        EXPECT_EQ(look.topologies, topologies[s]) << toString(scene);
        EXPECT_EQ(parseChoice<BlobScene::Scene>(toString(scene)), scene);
    }
    EXPECT_EQ(parseChoice<BlobScene::Scene>("calm"), std::nullopt);

    const Look fresh;
    EXPECT_EQ(fresh.points, 0.6);
    EXPECT_EQ(fresh.rect, 0);
    EXPECT_EQ(fresh.topologies, std::vector<T>{T::nearest});
}

TEST(BlobSceneLook, Mix) {
    const Look a = Look::of(Scene::surveillance), b = Look::of(Scene::constellation);
    EXPECT_EQ(Look::mix(a, b, 1), b);
    EXPECT_EQ(Look::mix(a, b, 7), b);
    EXPECT_EQ(Look::mix(a, b, 0), a);
    EXPECT_EQ(Look::mix(a, b, -1), a);
    const Look half = Look::mix(a, b, 0.5);
    EXPECT_DOUBLE_EQ(half.rect, 0.575);
    EXPECT_DOUBLE_EQ(half.points, 0.75);
    // A list of topologies cannot be blended, so it switches whole at 0.5, while 0.49 still gives
    // those of a.
    EXPECT_EQ(half.topologies, b.topologies);
    EXPECT_EQ(Look::mix(a, b, 0.49).topologies, a.topologies);
}

TEST(BlobScene, SwitchingAndMorphing) {
    const BlobSound quiet;
    const auto step = [&](BlobScene& s, double t) { return s.update(t, {}, {}, {}, {}, quiet); };

    BlobScene scene;
    EXPECT_EQ(scene.scene(), Scene::surveillance);
    EXPECT_EQ(step(scene, 0).look, Look::of(Scene::surveillance));

    // A morph of no length takes 0.1 s.
    scene.morph(Scene::data, 0);
    EXPECT_EQ(scene.scene(), Scene::data);
    // The time is the same as in the step before, so the morph has begun but not moved.
    EXPECT_EQ(step(scene, 0).look, Look::of(Scene::surveillance));
    EXPECT_NE(step(scene, 0.05).look, Look::of(Scene::data));
    EXPECT_EQ(step(scene, 0.25).look, Look::of(Scene::data));

    // A morph started mid-way begins from the look shown at that moment.
    scene.morph(Scene::censor, 1);
    Look shown;
    // Steps of 0.125 s stay under the 0.2 s that a jump in time counts for at most. From 0.25 s to
    // 0.75 s half of the morph passes, and smoothing keeps the middle: 0.5 × 0.5 × (3 - 2 × 0.5) =
    // 0.5.
    for (double t : {0.375, 0.5, 0.625, 0.75}) shown = step(scene, t).look;  // morph 0.5, smoothed 0.5
    EXPECT_EQ(shown, Look::mix(Look::of(Scene::data), Look::of(Scene::censor), 0.5));
    scene.morph(Scene::corruption, 1);
    EXPECT_EQ(step(scene, 0.75).look, shown);
    const double m = 0.125;
    // An eighth of the way in, smoothing gives 0.015625 × 2.75, about 0.043, so the new morph
    // leaves the blended look slowly.
    EXPECT_EQ(step(scene, 0.875).look, Look::mix(shown, Look::of(Scene::corruption), m * m * (3 - 2 * m)));

    // Switching to the current scene still ends the morph.
    scene.setScene(Scene::corruption);
    // By time alone the morph would be a quarter done at 1 s, so the full look has to come from
    // setScene.
    EXPECT_EQ(step(scene, 1).look, Look::of(Scene::corruption));

    BlobScene::Settings settings;
    settings.scene = Scene::censor;
    BlobScene censor(settings);
    EXPECT_EQ(censor.scene(), Scene::censor);
    EXPECT_EQ(step(censor, 0).look, Look::of(Scene::censor));
    EXPECT_EQ(BlobScene::Settings().patches, BlobPatch::standard());
    EXPECT_EQ(BlobScene::Settings().density, 10.0);
    EXPECT_TRUE(BlobScene::Settings().harmonyColour);
    EXPECT_FALSE(BlobScene::Settings().autoScenes);
}

TEST(BlobScene, LabelTexts) {
    using S = BlobScene::Source;
    BlobSound singing;
    singing.pitch = 440;
    const Rect centred(0.45, 0.4, 0.1, 0.2);
    // In a 1920 × 1080 space the rect is 192 wide and 216 high with its centre at 960, 540; its
    // area of 41472 reads as 41.5k. Ids show their last three digits, 601234 as 234. The error
    // code is the low byte of those digits: 300 is 0x12C, so 0x2C. For the mouth, voiceOn replaces
    // the scene's usual text with the sung note.
    struct Case {
        Scene scene;
        std::int64_t id;
        S source;
        bool voiceOn;
        std::string text;
    } cases[] = {
        {Scene::surveillance, 12, S::face, false, "ID 012  X0960 Y0540"},
        {Scene::surveillance, 601234, S::point, false, "ID 234  X0960 Y0540"},
        {Scene::constellation, 501234, S::motion, false, "234"},
        {Scene::censor, 5, S::face, false, "REDACTED"},
        {Scene::censor, 400007, S::hand, false, "ID 007"},
        {Scene::data, 3, S::eye, false, "W192 H216  A41.5k"},
        {Scene::corruption, 500300, S::motion, false, "ERR 0x2C"},
        {Scene::corruption, 200300, S::mouth, true, "♪ A4 440Hz"},
        {Scene::censor, 200300, S::mouth, false, "ID 300"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BlobScene::labelText(c.scene, c.id, centred, c.source, singing, c.voiceOn), c.text)
            << c.text;
}

TEST(BlobScene, NotesAndGauges) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A pitch takes the name of the nearest semitone: 25 Hz lies about 49.65 semitones below A4,
    // which rounds to 50 and gives G0. 0, 20 and NaN have no note and show a dash.
    struct Note {
        double hz;
        std::string text;
    } notes[] = {{0, "—"},      {20, "—"},   {nan, "—"},     {440, "A4"},
                 {261.6, "C4"}, {880, "A5"}, {466.2, "B♭4"}, {25, "G0"}};
    for (const auto& n : notes) EXPECT_EQ(BlobScene::note(n.hz), n.text) << n.hz;

    // The gauge fills round(x × 6) of six cells: 0.25 gives 1.5 and so 2, 0.99 gives 5.94 and so
    // 6. Values outside 0 to 1 are clamped, and NaN shows an empty gauge.
    struct Gauge {
        double x;
        std::string text;
    } gauges[] = {{0.5, "▮▮▮▯▯▯"},  {1, "▮▮▮▮▮▮"},    {3, "▮▮▮▮▮▮"},  {-0.5, "▯▯▯▯▯▯"},
                  {0.99, "▮▮▮▮▮▮"}, {0.25, "▮▮▯▯▯▯"}, {nan, "▯▯▯▯▯▯"}};
    for (const auto& g : gauges) EXPECT_EQ(BlobScene::bar(g.x), g.text) << g.x;
}
