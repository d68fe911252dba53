/*
 * Drives the queue of delayed window shows, alpha changes and closes with a fake clock. Calls to
 * show, ask and leave record a request with a due time; play then carries out what is due, and
 * flush carries out everything without waiting. Time moves just where a test advances the clock,
 * so each expectation follows from adding up the steps.
 */
#include "app/stage/layer_lag.h"

#include <gtest/gtest.h>

#include "platform/clock/fake_clock.h"
#include "stage_window_fakes.h"

namespace orvane {
namespace {

using testing::FakeStageWindow;

// GoogleTest builds a new fixture for each test, so the closed list starts empty. The close
// callback only records the window it is handed.
struct LagFixture : ::testing::Test {
    FakeClock clock{50};
    std::vector<StageWindowRef> closed;
    StageLag::Close close = [this](const StageWindowRef& w) { closed.push_back(w); };

    static std::shared_ptr<FakeStageWindow> window() { return std::make_shared<FakeStageWindow>(); }
};

TEST(LayerLagDelays, GrowWithWindowsAndCap) {
    // Delays grow in a line until a cap: leaving takes 0.16 s at 500 windows and still 0.16 at
    // 800, while showing takes 0.02 at 100.
    const auto d = LayerLag::delays(1, 800);
    EXPECT_DOUBLE_EQ(d.show, 0.16);
    EXPECT_DOUBLE_EQ(d.leave, 0.16);
    EXPECT_NEAR(d.opacity, 0.248, 1e-12);
    EXPECT_DOUBLE_EQ(d.spacing, 0.08);
    EXPECT_NEAR(LayerLag::delays(1, 100).show, 0.02, 1e-12);
    EXPECT_DOUBLE_EQ(LayerLag::delays(1, 500).leave, 0.16);
    EXPECT_EQ(LayerLag::delays(0, 800), LayerLag::Delays{});
    EXPECT_LT(LayerLag::delays(-1, 100).show, 0) << "not bounded from below";
}

TEST_F(LagFixture, NoWindowsMeansEverythingAtTheNextPlay) {
    LayerLag lag(clock, 1);
    auto w = window();
    w->setOpacity(0);
    lag.show(w, 0);
    EXPECT_FALSE(w->isVisible());
    // A delay of zero still waits for play; show by itself leaves the window hidden.
    lag.play({w}, 0, close);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->opacity(), 1) << "full opacity in the same play";
    lag.leave(w, 0);
    lag.play({}, 0, close);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_FALSE(lag.pending());
}

TEST_F(LagFixture, OpacityTakesTheNewestDueRequestAndKeepsSpacing) {
    LayerLag lag(clock, 1);
    auto w = window();
    lag.show(w, 100);  // opacity delay 0.031 s, spacing 0.013 s
    // This lies between the show delay of 0.02 s and the opacity delay of 0.031 s, so the window
    // appears while its request for full alpha still waits. That request and the 0.8 make the
    // count of two below.
    clock.advance(0.03);
    lag.play({w}, 100, close);
    ASSERT_TRUE(w->isVisible());
    lag.ask(w, 0.8);
    lag.ask(w, 0.8);  // the same again: one request
    EXPECT_EQ(lag.askedCount(w.get()), 2u);
    clock.advance(0.01);
    lag.ask(w, 0.6);
    clock.advance(0.01);
    lag.ask(w, 0.4);
    // Counted from the show, the requests fall due at 0.061, 0.071 and 0.081 s, and this play runs
    // at 0.075. The next, at 0.085, is only 0.010 s after the write; the one at 0.090 meets the
    // spacing of 0.013.
    clock.advance(0.025);  // 0.8 and 0.6 are due now, 0.4 not yet
    w->alphaWrites = 0;
    lag.play({w}, 100, close);
    EXPECT_EQ(w->opacity(), 0.6) << "the newest due request; 0.8 is skipped";
    EXPECT_EQ(w->alphaWrites, 1);
    clock.advance(0.01);
    lag.play({w}, 100, close);
    EXPECT_EQ(w->opacity(), 0.6) << "0.4 is due but the spacing is not met";
    clock.advance(0.005);
    lag.play({w}, 100, close);
    EXPECT_EQ(w->opacity(), 0.4);

    // Asking for the alpha it has changes nothing, not even the spacing clock.
    lag.ask(w, 0.9);
    lag.ask(w, 0.4);
    // By now both requests are due, and the newest asks for the alpha the window already has, so
    // 0.9 is never written.
    clock.advance(0.1);
    w->alphaWrites = 0;
    lag.play({w}, 100, close);
    EXPECT_EQ(w->alphaWrites, 0);
}

TEST_F(LagFixture, ShowsWinOverPendingRequestsAndLeavesWaitForTheShow) {
    LayerLag lag(clock, 1);
    auto w = window();
    lag.ask(w, 0.3);
    lag.ask(w, 0.5);
    lag.show(w, 800);  // show due in 0.16 s
    // The show drops both earlier requests and leaves its own one for full alpha.
    EXPECT_EQ(lag.askedCount(w.get()), 1u);
    lag.leave(w, 0);  // would be due at once, but not before the show
    clock.advance(0.1);
    lag.play({}, 0, close);
    EXPECT_TRUE(closed.empty());
    EXPECT_FALSE(w->isVisible());
    clock.advance(0.07);
    // At 0.17 s the show is due, and the waiting close follows in the same play. The empty window
    // list does not hold back either.
    lag.play({}, 0, close);
    EXPECT_TRUE(w->isVisible());
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_FALSE(lag.showPending(w.get()));
}

TEST_F(LagFixture, FlushDoesEverythingAtOnce) {
    LayerLag lag(clock, 1);
    auto a = window(), b = window(), c = window();
    lag.show(a, 800);
    b->showOnTop();
    lag.ask(b, 0.25);
    lag.ask(b, 0.5);
    lag.leave(c, 800);
    EXPECT_EQ(lag.leavingCount(), 1);
    // The window c is not in the list, yet its close is carried out too.
    lag.flush({a, b}, close);
    EXPECT_TRUE(a->isVisible());
    EXPECT_EQ(b->opacity(), 0.5);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0], c);
    EXPECT_FALSE(lag.pending());
    EXPECT_EQ(lag.askedCount(b.get()), 0u);
}

TEST_F(LagFixture, NegativeScaleMakesEverythingDue) {
    // A negative scale gives negative delays, so a request is due before the moment it was made
    // and play needs no clock step.
    LayerLag lag(clock, -1);
    auto w = window();
    lag.show(w, 300);
    lag.play({w}, 300, close);
    EXPECT_TRUE(w->isVisible());
    lag.ask(w, 0.2);
    lag.play({w}, 300, close);
    EXPECT_EQ(w->opacity(), 0.2);
}

TEST_F(LagFixture, ManyWindowsStayCapped) {
    LayerLag lag(clock, 1);
    std::vector<StageWindowRef> shown;
    for (int i = 0; i < 2000; ++i) {
        auto w = window();
        lag.show(w, 2000);
        shown.push_back(w);
    }
    // Growing in a line, 2000 windows would wait 0.4 s; the cap of 0.16 falls between the two
    // plays at 0.159 and 0.161.
    clock.advance(0.159);
    lag.play(shown, 2000, close);
    EXPECT_FALSE(shown.front()->isVisible());
    clock.advance(0.002);
    lag.play(shown, 2000, close);
    for (const auto& w : shown) EXPECT_TRUE(w->isVisible());
}

}  // namespace
}  // namespace orvane
