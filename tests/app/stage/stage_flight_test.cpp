/*
 * Checks how window moves between screens are flown: copies of the windows animate on overlay
 * layers while the real windows already stand, invisible, at their new frames. A test passes the
 * moves and a completion to fly, reads the copies' animations, then advances the fake clock and
 * drains the fake queue to reach the landing. The stage and the flight share that clock and queue,
 * so no real time passes. The last two tests need no flight: they build a single copy from a look
 * and inspect its layer tree.
 */
#include "app/stage/stage_flight.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "stage_window_fakes.h"

namespace orvane {
namespace {

using testing::FakeStageWindow;

class StageFlightTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::stageApplication();
        stage = std::make_shared<WindowStage>(Rect(0, 0, 1920, 1080), WindowKind::real,
                                              testing::fakeServices(queue, clock));
    }

    // The flight gets pointers to the fixture's queue and clock, so it must not outlive the
    // fixture; each test keeps it in a local variable.
    std::unique_ptr<StageFlight> makeFlight(bool reduceMotion = false) {
        StageFlight::Services s;
        s.screens = [] { return std::vector<ScreenArea>{{Rect(0, 0, 1920, 1080), Rect(0, 0, 1920, 1055)}}; };
        s.reduceMotion = [reduceMotion] { return reduceMotion; };
        s.mainQueue = &queue;
        s.clock = &clock;
        return std::make_unique<StageFlight>(std::move(s));
    }

    // A titled fake window at a content rectangle.
    StageWindowRef window(const Rect& content) {
        // The frame is taller than the content by the title bar: a 100x100 content gives a 100x128
        // frame, the height the tests expect after a move.
        auto w = std::make_shared<FakeStageWindow>();
        w->setFrame(w->frameRect(content), false);
        w->showOnTop();
        return w;
    }

    // Dereferences without a check, so it is only for a copy whose front layer still carries its
    // "frame" animation.
    static const LayerAnimation& move(const StageFlight::Copy& c) {
        return *c.layers.front()->animation("frame");
    }

    // The clock must be declared before the queue, which is constructed from it.
    FakeClock clock{50};
    FakeMainQueue queue{clock};
    std::shared_ptr<WindowStage> stage;
    int landed = 0;
    std::function<void()> done = [this] { ++landed; };
};

// The completion runs inside fly itself: the count is 1 without the queue being drained.
TEST_F(StageFlightTest, NothingToFlyLandsAtOnce) {
    auto flight = makeFlight();
    flight->fly({}, Rect(0, 0, 1920, 1080), Rect(1000, 0, 1920, 1080), stage, done);
    EXPECT_EQ(landed, 1);
    EXPECT_TRUE(flight->overlays().empty());
}

TEST_F(StageFlightTest, ReducedMotionJumps) {
    auto flight = makeFlight(true);
    const StageWindowRef w = window(Rect(0, 0, 100, 100));
    flight->fly({{w, w->frame(), Rect(1000, 0, 100, 128)}}, Rect(0, 0, 1920, 1080), Rect(1000, 0, 1920, 1080),
                stage, done);
    // The real window takes its target frame within the call, with neither a copy nor a wait.
    EXPECT_EQ(w->frame(), Rect(1000, 0, 100, 128));
    EXPECT_EQ(landed, 1);
    EXPECT_TRUE(flight->copies().empty());
}

TEST_F(StageFlightTest, CopiesStartStaggeredAlongTheMoveAndLand) {
    auto flight = makeFlight();
    const StageWindowRef rear = window(Rect(0, 500, 100, 100));
    const StageWindowRef front = window(Rect(500, 500, 100, 100));
    const Rect a(0, 0, 1920, 1080);
    const Rect b = a.offsetBy(1000, 0);
    flight->fly({{rear, rear->frame(), rear->frame().offsetBy(1000, 0)},
                 {front, front->frame(), front->frame().offsetBy(1000, 0)}},
                a, b, stage, done);
    ASSERT_EQ(flight->overlays().size(), 1u);
    ASSERT_EQ(flight->copies().size(), 2u);
    const LayerAnimation& frontMove = move(flight->copies().at(front.get()));
    const LayerAnimation& rearMove = move(flight->copies().at(rear.get()));
    // The window further along the move leads: going right, the one at x 500 starts at 50 + 0.01,
    // the one at x 0 follows 0.12 s later.
    EXPECT_DOUBLE_EQ(frontMove.beginTime, 50.01);
    EXPECT_DOUBLE_EQ(rearMove.beginTime, 50.13);
    EXPECT_EQ(std::get<TimingCurve>(frontMove.timing), StageFlight::curve());
    EXPECT_EQ(std::get<Rect>(rearMove.to), rear->frame());

    // The windows already stand at their new frames, invisible.
    EXPECT_EQ(rear->frame(), Rect(1000, 500, 100, 128));
    EXPECT_EQ(rear->opacity(), 0);
    EXPECT_EQ(stage->flightAlpha().at(rear.get()), 0);

    // The two steps bracket the landing: at 50.75 it is still pending, by 50.77 it has run, and
    // the stage has given the windows their opacity back.
    clock.advance(0.75);
    queue.drain();
    EXPECT_EQ(landed, 0);
    clock.advance(0.02);
    queue.drain();
    EXPECT_EQ(landed, 1);
    EXPECT_TRUE(flight->copies().empty());
    EXPECT_TRUE(stage->flightAlpha().empty());
    EXPECT_EQ(rear->opacity(), 1);
}

TEST_F(StageFlightTest, ASecondMoveTurnsTheFlightInMidAir) {
    auto flight = makeFlight();
    const StageWindowRef stays = window(Rect(0, 500, 100, 100));
    const StageWindowRef leaves = window(Rect(500, 500, 100, 100));
    const Rect a(0, 0, 1920, 1080);
    flight->fly({{stays, stays->frame(), stays->frame().offsetBy(1000, 0)},
                 {leaves, leaves->frame(), leaves->frame().offsetBy(1000, 0)}},
                a, a.offsetBy(1000, 0), stage, done);
    const int firstToken = flight->token();

    // 0.3 s in the rear copy is on its way; the second move starts it from there at once.
    clock.advance(0.3);
    // Taken by value before the second fly, which replaces the animation this position comes from.
    // The two asserts make sure the copy is truly between its ends.
    const Rect midAir =
        flight->copies().at(stays.get()).layers.front()->presentation(clock.mediaTime()).frame;
    ASSERT_GT(midAir.minX(), 0);
    ASSERT_LT(midAir.minX(), 1000);
    int secondLanded = 0;
    flight->fly({{stays, stays->frame(), Rect(200, 200, 100, 128)}}, a.offsetBy(1000, 0), a, stage,
                [&] { ++secondLanded; });
    ASSERT_EQ(flight->copies().size(), 1u);
    const LayerAnimation& turned = move(flight->copies().at(stays.get()));
    EXPECT_DOUBLE_EQ(turned.beginTime, clock.mediaTime() + 0.01);
    EXPECT_EQ(std::get<TimingCurve>(turned.timing), StageFlight::turn());
    // The start passed in was the window's own frame, already at x 1000, but the copy turns from
    // where it is seen, so it does not jump.
    EXPECT_EQ(std::get<Rect>(turned.from), midAir);
    EXPECT_FALSE(stage->flightAlpha().contains(leaves.get())) << "a window left behind loses its copy";
    EXPECT_GT(flight->token(), firstToken);

    // The first landing time passes without a landing; the turned flight lands later, once.
    clock.advance(0.5);
    // The clock is now at 50.8, past the time the first flight would have landed, yet the copy
    // must still be flying.
    queue.drain();
    EXPECT_EQ(flight->copies().size(), 1u);
    clock.advance(0.2);
    queue.drain();
    EXPECT_EQ(landed, 0) << "the first completion is dropped";
    EXPECT_EQ(secondLanded, 1);
}

TEST_F(StageFlightTest, CopiesOfUntitledWindowsHaveSquareCornersAndNoTitle) {
    FlightLook look;
    look.contents = PixelBuffer::create(8, 8);
    look.contentsRect = Rect(0.25, 0.5, 0.5, 0.25);
    const LayerRef plain = StageFlight::copy(look, Size{100, 80});
    ASSERT_EQ(plain->sublayers().size(), 1u);
    const LayerRef& clip = plain->sublayers().front();
    EXPECT_EQ(clip->cornerRadius(), 0);
    ASSERT_EQ(clip->sublayers().size(), 1u);
    EXPECT_EQ(clip->sublayers().front()->contentsRect(), look.contentsRect);

    look.titleBar = QImage(100, 28, QImage::Format_ARGB32_Premultiplied);
    look.titleHeight = 28;
    look.radius = 16;
    const LayerRef titled = StageFlight::copy(look, Size{100, 80});
    const LayerRef& titledClip = titled->sublayers().front();
    EXPECT_EQ(titledClip->cornerRadius(), 16);
    ASSERT_EQ(titledClip->sublayers().size(), 2u);
    // The 28 high title bar is taken from the 80 high copy, leaving 52 for the picture. With y
    // growing upwards, the title at y 52 sits on top.
    EXPECT_EQ(titledClip->sublayers()[0]->frame(), Rect(0, 0, 100, 52));
    EXPECT_EQ(titledClip->sublayers()[1]->frame(), Rect(0, 52, 100, 28));
}

// A window that casts a shadow flies with one: black at 0.45 under the copy, blurred past its
// edges and dropped down the screen. The shadow grows with the copy through the flight.
TEST_F(StageFlightTest, ShadowedWindowsFlyWithTheirShadow) {
    FlightLook look;
    look.radius = 16;
    look.shadow = true;
    const LayerRef copy = StageFlight::copy(look, Size{100, 80});
    ASSERT_EQ(copy->sublayers().size(), 2u);
    const LayerRef& shadow = copy->sublayers().front();
    EXPECT_EQ(shadow->name(), "shadow") << "the shadow lies under the picture";
    const Rect f = shadow->frame();
    // The shadow must reach more than 18 past each side of the 100 wide copy.
    EXPECT_LT(f.minX(), -18);
    EXPECT_GT(f.maxX(), 118);
    const QImage& picture = shadow->contents();
    ASSERT_FALSE(picture.isNull());
    const int w = picture.width();
    const int h = picture.height();
    // The blur thins the edges, so the full strength is searched for over the whole picture: 0.45
    // * 255 is about 115.
    int darkest = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) darkest = std::max(darkest, qAlpha(picture.pixel(x, y)));
    EXPECT_NEAR(darkest, 0.45 * 255, 3);
    EXPECT_EQ(qRed(picture.pixel(w / 2, h / 2)), 0);
    // The body's upper edge and lower edge, as far in: the lower one is darker.
    EXPECT_GT(qAlpha(picture.pixel(w / 2, h - 40)), qAlpha(picture.pixel(w / 2, 40)) + 20);

    look.shadow = false;
    EXPECT_EQ(StageFlight::copy(look, Size{100, 80})->sublayers().size(), 1u);
}

}  // namespace
}  // namespace orvane
