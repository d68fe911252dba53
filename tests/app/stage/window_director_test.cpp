/*
 * Drives WindowDirector frame by frame with hand-made detections and checks which windows are born
 * and which settings reach the stage. A show call takes boxes in unit picture coordinates, and
 * holding, bounds, sound and the look decide which of them become windows in the lifecycle and on
 * a stage built from fakes. The tests read back the lifecycle, the birth counts and the stage's
 * contents. Tests that change the look hand it over with apply before the next show.
 */
#include "app/stage/window_director.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/stage/stage_config.h"
#include "stage_window_fakes.h"

namespace orvane {
namespace {

using Kind = WindowLifecycle::Kind;

// One director on a 1920 × 1080 stage. Members are destroyed in reverse order, so the stage goes
// before the queue and the clock whose addresses it was given; keep that order when adding
// members.
class WindowDirectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        stage = std::make_shared<WindowStage>(Rect(0, 0, 1920, 1080), WindowKind::real,
                                              testing::fakeServices(queue, clock));
        director = std::make_unique<WindowDirector>(stage, clock);
        look.echo = false;
        // Applied once here, so a test content with this look can call show straight away.
        director->apply(look, look.maxWindows, false);
    }

    // Unit picture rectangles become screen rectangles 1:1 (1920 × 1080 on 1920 × 1080).
    static Rect unit(double x, double y, double w, double h) {
        // A box at x 128 goes in as 128 / 1920 and comes back as 128 on the screen, before the 8
        // points a motion window gains on its left.
        return Rect(x / 1920, y / 1080, w / 1920, h / 1080);
    }

    // Kept in lifecycle order, so comparing the result checks the order of birth as well as the
    // kinds.
    std::vector<Kind> liveKinds() const {
        std::vector<Kind> kinds;
        for (const auto& w : director->lifecycle.windows()) kinds.push_back(w.kind);
        return kinds;
    }

    FakeClock clock{100};
    FakeMainQueue queue{clock};
    std::shared_ptr<WindowStage> stage;
    std::unique_ptr<WindowDirector> director;
    MotionSettings look;
    const Frame frame = testing::solidFrame(1920, 1080);
};

// One detection from each source gives one window each, in the order face, part, motion box, and
// the stage shows the same three.
TEST_F(WindowDirectorTest, DetectionsBecomePresentedWindows) {
    MotionPipeline::Result r;
    r.faces = {unit(800, 200, 200, 200)};
    r.parts[Kind::hand] = {unit(100, 600, 100, 100)};
    r.boxes = {unit(1500, 500, 100, 100)};
    director->show(frame, r, {});
    EXPECT_EQ(liveKinds(), (std::vector<Kind>{Kind::face, Kind::hand, Kind::motion}));
    EXPECT_EQ(stage->shown().size(), 3u);
    const auto births = director->takeBirths();
    EXPECT_EQ(births, (std::map<Kind, int>{{Kind::face, 1}, {Kind::hand, 1}, {Kind::motion, 1}}));
    // takeBirths empties the counts as it returns them, so a second call without a new frame gives
    // nothing.
    EXPECT_TRUE(director->takeBirths().empty());
    for (const auto& [id, shown] : stage->shown()) EXPECT_TRUE(shown.window->isVisible());
}

TEST_F(WindowDirectorTest, HoldingAndBoundsKeepDetectionsFromBirth) {
    MotionPipeline::Result r;
    r.faces = {unit(800, 200, 200, 200)};
    r.boxes = {unit(1500, 500, 100, 100)};
    // While holding is set, neither the face nor the box may become a window or be counted as a
    // birth.
    director->holding = true;
    director->show(frame, r, {});
    EXPECT_TRUE(director->lifecycle.windows().empty());
    EXPECT_TRUE(director->births().empty());

    // Content rectangles start 8 points left of the box: at x 120 they are within 24 points of
    // a bound ending at 100; at 124 they only touch the grown bound.
    director->holding = false;
    director->bounds = Rect(0, 0, 100, 1080);
    MotionPipeline::Result near;
    near.boxes = {unit(128, 500, 80, 80)};
    director->show(frame, near, {});
    EXPECT_EQ(director->lifecycle.windows().size(), 1u);
    MotionPipeline::Result far;
    // 132 − 8 = 124 equals the grown edge 100 + 24, and touching is not enough, so the count stays
    // at 1. The box lies far above the first one, so the two do not overlap.
    far.boxes = {unit(132, 800, 80, 80)};
    director->show(frame, far, {});
    EXPECT_EQ(director->lifecycle.windows().size(), 1u);
}

// The same box is shown five times, so each window trails the one before it, at depths 0 to 4.
// With motionTrail 3 an effect is dealt at depths 0 and 3 and inherited in between.
TEST_F(WindowDirectorTest, TrailsInheritBetweenFreshDeals) {
    look.motionTrail = 3;
    look.effects.mixEnabled = true;
    look.effects.mixRegular = true;
    // The checks for a fresh deal need at least two effects; with one, a new deal could look the
    // same as an inherited effect.
    look.effects.mixPool = {"crt", "dither"};
    look.effects.mixChances = {{"crt", 0.5}, {"dither", 0.5}};
    director->apply(look, look.maxWindows, false);

    MotionPipeline::Result r;
    r.boxes = {unit(900, 500, 100, 100)};
    std::vector<std::optional<EffectKind>> dealt;
    for (int i = 0; i < 5; ++i) {
        clock.advance(0.2);
        director->show(frame, r, {});
        // Each frame is expected to add its window at the end, so back() is the newest one.
        const auto& w = director->lifecycle.windows().back();
        dealt.push_back(stage->content(w.id)->effect);
        EXPECT_EQ(director->trailDepth().at(w.id), i);
    }
    ASSERT_TRUE(dealt[0].has_value());
    EXPECT_EQ(dealt[1], dealt[0]);
    EXPECT_EQ(dealt[2], dealt[0]);
    EXPECT_NE(dealt[3], dealt[0]) << "depth 3 is dealt afresh";
    EXPECT_EQ(dealt[4], dealt[3]);

    // Depth 5 would inherit, but its parent is no longer on the stage.
    const std::int64_t parent = director->lifecycle.windows().back().id;
    // The stage alone drops the window and the lifecycle is not told. The next window still finds
    // its parent there, but the stage has no content left to inherit from.
    stage->remove(std::span(&parent, 1));
    clock.advance(0.2);
    director->show(frame, r, {});
    EXPECT_NE(stage->content(director->lifecycle.windows().back().id)->effect, dealt[3]);
}

// With motion off, the box gives no window and no spawn time, and strength stays 0 although lively
// is 1.
TEST_F(WindowDirectorTest, MotionOffLeavesTheAdaptiveLifetimeAlone) {
    look.motion = false;
    look.lively = 1;
    director->apply(look, look.maxWindows, false);
    MotionPipeline::Result r;
    r.boxes = {unit(900, 500, 100, 100)};
    director->show(frame, r, {});
    EXPECT_FALSE(director->lastMotionSpawn());
    EXPECT_EQ(director->adaptiveLifetime.strength, 0);
    EXPECT_TRUE(director->lifecycle.windows().empty());

    // The box and the clock are the same as before, so the motion switch alone makes the
    // difference.
    look.motion = true;
    director->apply(look, look.maxWindows, false);
    director->show(frame, r, {});
    EXPECT_EQ(director->lastMotionSpawn(), clock.mediaTime());
    EXPECT_EQ(director->adaptiveLifetime.strength, 1);
    // Idle so far: the longest lifetime, (1 + strength) × base.
    EXPECT_DOUBLE_EQ(director->lifecycle.settings.lifetime, 2 * look.motionLifetime());
}

TEST_F(WindowDirectorTest, SilenceGivesBirthOnlyToTheRestKinds) {
    MotionPipeline::Result r;
    r.faces = {unit(800, 200, 200, 200)};
    r.parts[Kind::eye] = {unit(100, 100, 50, 50)};
    r.parts[Kind::mouth] = {unit(300, 100, 80, 50)};
    r.parts[Kind::hand] = {unit(500, 100, 80, 80)};
    r.boxes = {unit(1500, 500, 100, 100)};
    // A state as constructed counts as silence, so look.sound.rest decides which kinds may be
    // born.
    const SoundReactor::State silence;

    look.sound.rest = SoundSettings::Rest::nothing;
    director->apply(look, look.maxWindows, false);
    const SoundConductor::Plan p = director->show(frame, r, {}, silence);
    EXPECT_FALSE(p.sounding);
    EXPECT_TRUE(director->lifecycle.windows().empty());

    // Of the same five detections, the eye and the mouth now pass, while the face, the hand and
    // the motion box are still held back.
    look.sound.rest = SoundSettings::Rest::eyesMouth;
    director->apply(look, look.maxWindows, false);
    director->show(frame, r, {}, silence);
    EXPECT_EQ(liveKinds(), (std::vector<Kind>{Kind::eye, Kind::mouth}));
}

TEST_F(WindowDirectorTest, SoundBudgetTakesTheLargestBoxesInOrder) {
    // A fresh Settings drops what apply took from the look, so the numbers below rest on these
    // three values and the defaults.
    director->conductor.settings = SoundConductor::Settings{};
    director->conductor.settings.rate = 25;
    director->conductor.settings.size = 0;
    director->conductor.settings.swell = 0;
    SoundReactor::State loud;
    loud.open = true;
    loud.level = 1;
    MotionPipeline::Result r;
    // The areas are 5000, 20000, 20000 and 1000 square points. A budget of 2 takes the two of
    // 20000, and they are born in the order they have here.
    r.boxes = {unit(0, 100, 50, 100), unit(300, 100, 100, 200), unit(700, 100, 100, 200),
               unit(1200, 100, 10, 100)};

    director->show(frame, r, {}, loud);  // the first step has no time span: no tokens yet
    // A rate of 25 over 0.1 seconds gives 2.5, of which 2 whole births can be spent.
    clock.advance(0.1);
    const SoundConductor::Plan p = director->show(frame, r, {}, loud);
    ASSERT_TRUE(p.sounding);
    ASSERT_EQ(p.motionBudget, 2);
    EXPECT_EQ(director->lastMotionBirths, 2);
    std::vector<double> lefts;
    for (const auto& w : director->lifecycle.windows()) lefts.push_back(w.rect.minX());
    EXPECT_EQ(lefts, (std::vector<double>{300 - 8, 700 - 8}));

    // Planning alone spends the budget and reports it.
    clock.advance(0.1);
    const SoundConductor::Plan alone = director->plan(loud);
    EXPECT_EQ(director->lastMotionBirths, alone.motionBudget);
}

// A stretch style in the installed configuration wins over the one in the look, and without one
// the look's zoom stands. stretchEffects arrives at the stage as widePatterns.
TEST_F(WindowDirectorTest, ApplyCopiesTheLookAndHonoursTheStretchConfiguration) {
    struct Case {
        std::optional<WindowGeometry::StretchStyle> stretch;
        bool stretchEffects;
        WindowGeometry::StretchStyle style;
        bool widePatterns;
    };
    const Case cases[] = {{std::nullopt, true, WindowGeometry::StretchStyle::zoom, true},
                          {WindowGeometry::StretchStyle::wide, true, WindowGeometry::StretchStyle::wide, true},
                          {std::nullopt, false, WindowGeometry::StretchStyle::zoom, false}};
    look.stretchStyle = WindowGeometry::StretchStyle::zoom;
    look.titleBar = false;
    look.effects.scope = EffectSettings::Scope::window;
    look.effects.nightVision.eyepiece = true;
    for (const Case& c : cases) {
        StageConfig config;
        config.stretchStyle = c.stretch;
        config.stretchEffects = c.stretchEffects;
        StageConfig::install(config);
        director->apply(look, 40, false);
        // The configuration is shared by the whole process and read during apply, so it is put
        // back at once and does not leak into the next case or another test.
        StageConfig::install({});
        EXPECT_EQ(stage->settings().stretchStyle, c.style);
        EXPECT_EQ(stage->settings().widePatterns, c.widePatterns);
    }
    EXPECT_EQ(director->lifecycle.settings.maxWindows, 40);
    EXPECT_EQ(director->lifecycle.settings.evictionFade, 0.12);
    EXPECT_EQ(stage->chrome(), (WindowChrome{false, true, false}));
    EXPECT_EQ(stage->settings().framing(EffectKind::nightVision),
              WindowFraming::eyepiece(look.effects.nightVision.eyepieceSize));
    EXPECT_EQ(stage->settings().framing(EffectKind::crt), WindowFraming::vignette(look.effects.crt.edge));
    EXPECT_EQ(stage->settings().framing(std::nullopt), WindowFraming::none());

    // The third argument asks for clear windows: the chrome turns clear and loses its shadow.
    director->apply(look, 40, true);
    EXPECT_EQ(stage->chrome(), (WindowChrome{false, false, true}));
}

TEST_F(WindowDirectorTest, WidthsCoverageAndRelocation) {
    // A stage of its own with a width of 1000, so that the widths below come out as tenths of the
    // screen.
    auto small = std::make_shared<WindowStage>(Rect(0, 0, 1000, 500), WindowKind::real,
                                               testing::fakeServices(queue, clock));
    WindowDirector d(small, clock);
    EXPECT_EQ(d.widths(), WindowDirector::Widths{});
    const Rect rects[] = {Rect(0, 0, 100, 50), Rect(0, 100, 200, 50), Rect(0, 200, 300, 50),
                          Rect(0, 300, 400, 50)};
    for (const Rect& r : rects) d.lifecycle.spawn(Kind::motion, std::span(&r, 1), 100 + r.minY());
    // Widths are shares of the screen width: the four windows take 0.1, 0.2, 0.3 and 0.4, of which
    // 0.3 and the largest are reported.
    EXPECT_EQ(d.widths(), (WindowDirector::Widths{0.3, 0.4}));
    // The rectangles do not overlap, so their areas add up: 50 × (100 + 200 + 300 + 400) = 50000
    // of 500000, a tenth of the screen.
    EXPECT_DOUBLE_EQ(d.coverage(), 50.0 * 1000 / (1000 * 500));

    // The screen doubles in size and moves 1000 to the right, so the first rectangle (0, 0, 100,
    // 50) ends at (1000, 0, 200, 100). relocate also sets holding, which keeps detections from
    // giving birth until it is cleared.
    d.relocate(Rect(1000, 0, 2000, 1000));
    EXPECT_TRUE(d.holding);
    EXPECT_EQ(d.lifecycle.windows().front().rect, Rect(1000, 0, 200, 100));
}

}  // namespace
}  // namespace orvane
