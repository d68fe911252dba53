/*
 * Checks the swarm in three layers. SwarmMotion is pure arithmetic: it keeps the items, their
 * clock and the debt of re-births, and its step returns a frame for each visible item and a new
 * title number for each one reborn. Swarm is then tested with fake windows and a fake desk that
 * count calls, to show that settings make and remove windows while step moves them and hands out a
 * new picture. Scripted draws make sizes and places exact where a test needs them. The last test
 * runs real and layer windows on a private X server, with its own QApplication.
 */
#include "app/lab/swarm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <cmath>
#include <deque>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/display_server.h"

namespace orvane {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// Hands out scripted numbers in order and records the range of every draw; without a
// scripted number it gives the middle of the range.
struct Draws {
    std::deque<double> script;
    std::vector<std::pair<double, double>> ranges;

    // The function returned points back at this object, so a Draws has to outlive the motion or
    // swarm that uses it and must not be moved meanwhile. A scripted number is handed out as it
    // is, even when it lies outside the requested range.
    SwarmMotion::Uniform uniform() {
        return [this](double lo, double hi) {
            ranges.emplace_back(lo, hi);
            if (script.empty()) return (lo + hi) / 2;
            const double v = script.front();
            script.pop_front();
            return v;
        };
    }
};

// A stage window that only remembers what was done to it.
class FakeWindow final : public StageWindow {
public:
    std::string title_;
    Rect frame_;
    double alpha_ = 1;
    bool shadow_ = true;
    bool visible_ = false;
    PixelBufferRef contents_;
    Rect contentsRect_{0, 0, 1, 1};
    WindowChrome chrome_;
    WindowLevel level_ = WindowLevel::floating;
    std::optional<Rect> imageRect_;
    // The counters tell a repeated call from one that was skipped, which the stored state alone
    // cannot show when the same value is set twice.
    int frameSets = 0;
    int contentSets = 0;
    int frontOrders = 0;
    int outOrders = 0;
    // Content is inset by a title bar of 20 points.
    static constexpr double kTitle = 20;

    std::string title() const override { return title_; }
    void setTitle(std::string title) override { title_ = std::move(title); }
    Rect frame() const override { return frame_; }
    WindowLevel level() const override { return level_; }
    void setLevel(WindowLevel level) override { level_ = level; }
    double opacity() const override { return alpha_; }
    void setOpacity(double alpha) override { alpha_ = alpha; }
    bool hasShadow() const override { return shadow_; }
    void setHasShadow(bool on) override { shadow_ = on; }
    bool isVisible() const override { return visible_; }
    PixelBufferRef imageContents() const override { return contents_; }
    void setImageContents(PixelBufferRef contents) override {
        contents_ = std::move(contents);
        ++contentSets;
    }
    Rect imageContentsRect() const override { return contentsRect_; }
    void setImageContentsRect(const Rect& rect) override { contentsRect_ = rect; }
    WindowChrome chrome() const override { return chrome_; }
    void apply(const WindowChrome& chrome) override { chrome_ = chrome; }
    void applyFraming(const WindowFraming&) override {}
    void setFrame(const Rect& frame, bool) override {
        frame_ = frame;
        ++frameSets;
    }
    Rect frameRect(const Rect& content) const override {
        return Rect(content.origin.x, content.origin.y, content.size.width, content.size.height + kTitle);
    }
    // The height stops at zero, so a frame lower than the title bar gives empty content and not a
    // negative size.
    Rect contentRect(const Rect& frame) const override {
        return Rect(frame.origin.x, frame.origin.y, frame.size.width,
                    std::max(0.0, frame.size.height - kTitle));
    }
    void showImageRect(const Rect& imageRect) override { imageRect_ = imageRect; }
    void showOnTop() override {
        visible_ = true;
        ++frontOrders;
    }
    void hideWindow() override {
        visible_ = false;
        ++outOrders;
    }
};

class FakeDesk final : public StageDesk {
public:
    // Keeps the windows alive after the swarm has let go of them, so that tests can still look at
    // how they were taken down.
    std::vector<std::shared_ptr<FakeWindow>> made;
    std::vector<PixelBufferRef> frames;
    int overlaysOut = 0;

    StageWindowRef makeWindow() override {
        made.push_back(std::make_shared<FakeWindow>());
        return made.back();
    }
    void cameraFrame(const PixelBufferRef& surface) override { frames.push_back(surface); }
    bool sheetOn() const override { return false; }
    void setSheetOn(bool) override {}
    void setSheet(const Rect&, const PixelBufferRef&, const Rect&) override {}
    void hideOverlays() override { ++overlaysOut; }
};

const Rect kScreen(0, 0, 1000, 800);

// ---- SwarmMotion

TEST(SwarmMotionTest, RandomItemDrawsInThePartsOrder) {
    Draws d;
    // In order: width, height as a share of the width, x, y, speed, direction, phase. The width of
    // 100 and the share of 0.8 give 100 × 80, which sets the limits for x to 1000 - 100 = 900 and
    // for y to 800 - 80 = 720. Size must therefore be drawn before place.
    d.script = {100, 0.8, 250, 300, 200, 0, 1.5};
    SwarmMotion m(kScreen, d.uniform());
    const SwarmMotion::Item item = m.randomItem();
    ASSERT_EQ(d.ranges.size(), 7u);
    EXPECT_EQ(d.ranges[0], std::make_pair(90.0, 420.0));
    EXPECT_EQ(d.ranges[1], std::make_pair(0.55, 1.1));
    EXPECT_EQ(d.ranges[2], std::make_pair(0.0, 900.0));
    EXPECT_EQ(d.ranges[3], std::make_pair(0.0, 720.0));
    EXPECT_EQ(d.ranges[4], std::make_pair(40.0, 260.0));
    EXPECT_EQ(d.ranges[5], std::make_pair(0.0, kTwoPi));
    EXPECT_EQ(d.ranges[6], std::make_pair(0.0, kTwoPi));
    EXPECT_EQ(item.baseSize, (Size{100, 80}));
    EXPECT_EQ(item.origin, (Point{250, 300}));
    EXPECT_DOUBLE_EQ(item.velocity.dx, 200);
    EXPECT_DOUBLE_EQ(item.velocity.dy, 0);
    EXPECT_EQ(item.phase, 1.5);
}

TEST(SwarmMotionTest, DirectionTurnsTheSpeedIntoAVelocity) {
    Draws d;
    // A quarter turn sends the whole speed of 100 into dy. The cosine of a rounded π/2 is not
    // exactly zero, hence the tolerance below.
    d.script = {100, 1, 0, 0, 100, std::numbers::pi / 2, 0};
    SwarmMotion m(kScreen, d.uniform());
    const SwarmMotion::Item item = m.randomItem();
    EXPECT_NEAR(item.velocity.dx, 0, 1e-9);
    EXPECT_NEAR(item.velocity.dy, 100, 1e-9);
}

TEST(SwarmMotionTest, OriginRangesFollowAScreenAwayFromZero) {
    Draws d;
    d.script = {200, 0.5};
    SwarmMotion m(Rect(-1440, 100, 1440, 900), d.uniform());
    m.randomItem();
    // The window is 200 × 100, so x may run from the screen's left edge at -1440 to 0 - 200 and y
    // from 100 to 1000 - 100.
    EXPECT_EQ(d.ranges[2], std::make_pair(-1440.0, -200.0));
    EXPECT_EQ(d.ranges[3], std::make_pair(100.0, 900.0));
}

// A screen narrower than 420 or lower than 462 points would turn the ranges over.
TEST(SwarmMotionTest, SmallScreenClampsTheOriginRanges) {
    Draws d;
    d.script = {400, 1.1};
    SwarmMotion m(Rect(10, 20, 300, 200), d.uniform());
    const SwarmMotion::Item item = m.randomItem();
    // The window is 400 × 440 on a screen of 300 × 200. The upper limit for x would be 310 - 400 =
    // -90, below the lower one of 10, so both ends become 10 and the window starts at the
    // bottom-left corner.
    EXPECT_EQ(d.ranges[2], std::make_pair(10.0, 10.0));
    EXPECT_EQ(d.ranges[3], std::make_pair(20.0, 20.0));
    EXPECT_EQ(item.origin, (Point{10, 20}));
}

TEST(SwarmMotionTest, SystemUniformStaysInItsRange) {
    const SwarmMotion::Uniform u = SwarmMotion::systemUniform();
    for (int i = 0; i < 1000; ++i) {
        const double v = u(90, 420);
        EXPECT_GE(v, 90);
        EXPECT_LE(v, 420);
    }
    EXPECT_EQ(u(5, 5), 5);
    // A range turned over gives its first bound instead of reaching the library's distribution,
    // which requires the low end not to exceed the high one.
    EXPECT_EQ(u(5, 3), 5);
}

TEST(SwarmMotionTest, SizePulsesOnlyWithResize) {
    SwarmMotion m(kScreen);
    SwarmMotion::Item item;
    item.baseSize = {101.3, 55.7};
    item.phase = std::numbers::pi / 2;
    // Without the pulse the size comes back unrounded; with it both sides are rounded to whole
    // points, here 126.625 to 127 and 69.625 to 70.
    EXPECT_EQ(m.size(item, false), (Size{101.3, 55.7}));
    // At time 0 the pulse is 1 + 0.25 × sin(π/2) = 1.25.
    EXPECT_EQ(m.size(item, true), (Size{std::round(101.3 * 1.25), std::round(55.7 * 1.25)}));
    item.baseSize = {90, 50};
    item.phase = 0;
    EXPECT_EQ(m.size(item, true), (Size{90, 50}));
    // Halves round away from zero: 2 × 1.25 = 2.5 gives 3.
    item.baseSize = {2, 2};
    item.phase = std::numbers::pi / 2;
    EXPECT_EQ(m.size(item, true), (Size{3, 3}));
}

TEST(SwarmMotionTest, SizePulseFollowsTheClock) {
    SwarmMotion m(kScreen);
    // The pulse is the sine of twice the time plus the item's phase. The motion takes the whole
    // π/4 as one step, without limiting it, and with no items it still advances its clock.
    m.step(std::numbers::pi / 4, 0, false, false, 0);  // 2 × time = π/2
    SwarmMotion::Item item;
    item.baseSize = {100, 80};
    EXPECT_EQ(m.size(item, true), (Size{125, 100}));
}

TEST(SwarmMotionTest, AdvanceMovesByTheVelocity) {
    SwarmMotion m(kScreen);
    SwarmMotion::Item item{{100, 100}, {50, -20}, {100, 80}, 0};
    m.advance(item, 0.5, false);
    EXPECT_EQ(item.origin, (Point{125, 90}));
    EXPECT_EQ(item.velocity, (SwarmMotion::Vector{50, -20}));
}

TEST(SwarmMotionTest, AdvanceBouncesOffEveryEdge) {
    SwarmMotion m(kScreen);
    SwarmMotion::Item right{{880, 100}, {100, 10}, {100, 80}, 0};
    m.advance(right, 0.5, false);
    // The move would put the right edge at 880 + 50 + 100 = 1030. The window is set back against
    // the edge at 900, not mirrored by the overshoot, and only the speed across that edge turns
    // round.
    EXPECT_EQ(right.origin.x, 900);
    EXPECT_EQ(right.velocity.dx, -100);
    EXPECT_EQ(right.velocity.dy, 10);
    EXPECT_EQ(right.origin.y, 105);

    SwarmMotion::Item left{{10, 100}, {-100, 0}, {100, 80}, 0};
    m.advance(left, 0.5, false);
    EXPECT_EQ(left.origin.x, 0);
    EXPECT_EQ(left.velocity.dx, 100);

    SwarmMotion::Item top{{100, 700}, {0, 100}, {100, 80}, 0};
    m.advance(top, 0.5, false);
    EXPECT_EQ(top.origin.y, 720);
    EXPECT_EQ(top.velocity.dy, -100);

    SwarmMotion::Item bottom{{100, 5}, {0, -100}, {100, 80}, 0};
    m.advance(bottom, 0.5, false);
    EXPECT_EQ(bottom.origin.y, 0);
    EXPECT_EQ(bottom.velocity.dy, 100);
}

TEST(SwarmMotionTest, AdvanceJudgesEdgesByThePulsedSize) {
    SwarmMotion m(kScreen);
    SwarmMotion::Item item{{890, 100}, {0, 0}, {100, 80}, std::numbers::pi / 2};
    // Pulsed width 125: the right edge at 1015 is off the screen.
    m.advance(item, 0.1, true);
    EXPECT_EQ(item.origin.x, 875);
}

TEST(SwarmMotionTest, WindowLargerThanTheScreenStaysAtTheBottomLeft) {
    SwarmMotion m(Rect(0, 0, 300, 200));
    SwarmMotion::Item item{{0, 0}, {50, 50}, {400, 440}, 0};
    m.advance(item, 0.1, false);
    // Both rules apply at once: holding the right edge alone would give 300 - 400 = -100. The left
    // and bottom edges have the last word, so the origin remains on the screen.
    EXPECT_EQ(item.origin, (Point{0, 0}));
}

TEST(SwarmMotionTest, AddCountsTitles) {
    SwarmMotion m(kScreen);
    EXPECT_EQ(m.add(), 1);
    EXPECT_EQ(m.add(), 2);
    EXPECT_EQ(m.items().size(), 2u);
    m.truncate(1);
    EXPECT_EQ(m.items().size(), 1u);
    // Truncating to more than there are changes nothing; it never adds items.
    m.truncate(5);
    EXPECT_EQ(m.items().size(), 1u);
    m.clear();
    // The counter survives truncate and clear, so a title number is not handed out twice.
    EXPECT_EQ(m.add(), 3);
    EXPECT_EQ(SwarmMotion::title(3), "motion#3");
}

TEST(SwarmMotionTest, DefaultChurnRebirthsWindowZeroEverySecondTick) {
    Draws d;
    SwarmMotion m(kScreen, d.uniform());
    for (int i = 0; i < 3; ++i) m.add();
    const std::int64_t before = m.titleCounter();
    const double dt = 1.0 / 60;
    std::vector<bool> reborn;
    // At 30 a second each tick of 1/60 s adds half a re-birth. The first tick only stores it; the
    // second makes one whole, spends it on window 0 and starts again from nothing. Six ticks give
    // three re-births.
    for (int tick = 0; tick < 6; ++tick) {
        const auto placements = m.step(dt, 3, false, false, 30);
        ASSERT_EQ(placements.size(), 3u);
        reborn.push_back(placements[0].title.has_value());
        EXPECT_FALSE(placements[1].title.has_value());
    }
    EXPECT_EQ(reborn, (std::vector<bool>{false, true, false, true, false, true}));
    EXPECT_EQ(m.titleCounter(), before + 3);
}

TEST(SwarmMotionTest, ACappedTickRebirthsTheFirstThreeWindows) {
    SwarmMotion m(kScreen);
    for (int i = 0; i < 5; ++i) m.add();
    // 30 × 0.1 makes three re-births in one step. They go to the windows from index 0 upwards, one
    // each, and take the next titles after the five already used.
    const auto placements = m.step(0.1, 5, false, false, 30);
    EXPECT_EQ(placements[0].title, 6);
    EXPECT_EQ(placements[1].title, 7);
    EXPECT_EQ(placements[2].title, 8);
    EXPECT_FALSE(placements[3].title.has_value());
    EXPECT_NEAR(m.churnDebt(), 0, 1e-9);
}

TEST(SwarmMotionTest, RebirthsBeyondTheVisibleWindowsAreDropped) {
    SwarmMotion m(kScreen);
    for (int i = 0; i < 2; ++i) m.add();
    const auto placements = m.step(0.1, 2, false, false, 55);  // debt 5.5
    EXPECT_EQ(placements[0].title, 3);
    EXPECT_EQ(placements[1].title, 4);
    EXPECT_EQ(m.titleCounter(), 4);
    // Five whole re-births were due for two windows. The three left over are forgotten and only
    // the fraction stays, so a backlog cannot build up behind a small swarm.
    EXPECT_NEAR(m.churnDebt(), 0.5, 1e-9);
}

TEST(SwarmMotionTest, RebirthDrawsANewItem) {
    Draws d;
    SwarmMotion m(kScreen, d.uniform());
    m.add();
    // Scripted after add, so these numbers serve the re-birth and not the first item. Width 300
    // with a share of 1 gives the square frame expected below.
    d.script = {300, 1, 10, 20, 40, 0, 0};
    const auto placements = m.step(0.1, 1, false, false, 10);
    EXPECT_EQ(placements[0].title, 2);
    EXPECT_EQ(placements[0].frame, Rect(10, 20, 300, 300));
    EXPECT_EQ(m.items()[0].origin, (Point{10, 20}));
}

TEST(SwarmMotionTest, ZeroOrNegativeChurnNeverRebirths) {
    for (const double churn : {0.0, -30.0, -1e9}) {
        SwarmMotion m(kScreen);
        m.add();
        for (int i = 0; i < 50; ++i)
            for (const auto& p : m.step(0.1, 1, false, false, churn))
                EXPECT_FALSE(p.title.has_value()) << churn;
        EXPECT_EQ(m.titleCounter(), 1);
        // Whole negative re-births are dropped in the same way as positive ones. Without that the
        // debt would sink without limit, and a later positive churn would have to pay it back
        // before anything was reborn.
        EXPECT_GT(m.churnDebt(), -1);
        EXPECT_LE(m.churnDebt(), 0);
    }
}

TEST(SwarmMotionTest, UndefinedChurnDoesNoHarm) {
    SwarmMotion m(kScreen);
    m.add();
    // A NaN added to the debt would stay there for good, because every later sum is NaN too. The
    // debt has to return to 0 for the last step here to work.
    m.step(0.1, 1, false, false, std::nan(""));
    EXPECT_EQ(m.titleCounter(), 1);
    EXPECT_EQ(m.churnDebt(), 0);
    // An endless churn gives the one visible window one re-birth, and leaves no infinite debt
    // behind.
    m.step(0.1, 1, false, false, INFINITY);
    EXPECT_EQ(m.titleCounter(), 2);
    EXPECT_EQ(m.churnDebt(), 0);
    m.step(0.1, 1, false, false, 10);
    EXPECT_EQ(m.titleCounter(), 3);
}

TEST(SwarmMotionTest, StillItemsKeepTheirFrames) {
    SwarmMotion m(kScreen);
    m.add();
    const SwarmMotion::Item item = m.items()[0];
    for (int i = 0; i < 10; ++i) {
        const auto placements = m.step(0.1, 1, false, false, 0);
        EXPECT_EQ(placements[0].frame, Rect(item.origin, item.baseSize));
    }
    // Comparing the whole item shows that velocity and phase are kept too: with moving off, the
    // speed is unused but not cleared.
    EXPECT_EQ(m.items()[0], item);
}

TEST(SwarmMotionTest, MovingItemsTravel) {
    Draws d;
    d.script = {100, 1, 400, 300, 100, 0, 0};
    SwarmMotion m(kScreen, d.uniform());
    m.add();
    const auto placements = m.step(0.1, 1, true, false, 0);
    // A speed of 100 in direction 0 for 0.1 s moves the window 10 points to the right, from 400 to
    // 410.
    EXPECT_EQ(placements[0].frame, Rect(410, 300, 100, 100));
}

TEST(SwarmMotionTest, StepWithNoVisibleItemsOnlyKeepsTime) {
    SwarmMotion m(kScreen);
    EXPECT_TRUE(m.step(0.05, 0, true, true, 30).empty());
    EXPECT_DOUBLE_EQ(m.time(), 0.05);
    // 30 × 0.05 makes 1.5 re-births; with nothing visible the whole one is dropped and the half is
    // kept. In the second step 0.5 + 1.5 gives two, which are dropped as well although an item
    // exists, because the visible count passed in decides.
    EXPECT_DOUBLE_EQ(m.churnDebt(), 0.5);
    m.add();
    EXPECT_TRUE(m.step(0.05, 0, true, true, 30).empty());
    EXPECT_EQ(m.titleCounter(), 1);
}

TEST(SwarmMotionTest, NewScreenRedrawsEveryItemThere) {
    SwarmMotion m(kScreen);
    for (int i = 0; i < 20; ++i) m.add();
    const Rect other(2000, -500, 1280, 720);
    m.setScreen(other);
    EXPECT_EQ(m.screen(), other);
    EXPECT_EQ(m.items().size(), 20u);
    // Redrawing for a new screen is not a re-birth, so the items keep their titles and the counter
    // stands still.
    EXPECT_EQ(m.titleCounter(), 20);
    for (const auto& item : m.items()) {
        // The bounds can be met on both sides because the largest window, 420 × 462, is smaller
        // than this screen.
        EXPECT_GE(item.origin.x, other.minX());
        EXPECT_LE(item.origin.x + item.baseSize.width, other.maxX());
        EXPECT_GE(item.origin.y, other.minY());
        EXPECT_LE(item.origin.y + item.baseSize.height, other.maxY());
    }
}

// ---- Swarm with windows

struct Fixture {
    // Holds on to each window made, also after the swarm has dropped it, so that the order out can
    // still be counted.
    std::vector<std::shared_ptr<FakeWindow>> real;
    std::shared_ptr<FakeDesk> desk = std::make_shared<FakeDesk>();
    int deskAsks = 0;

    // The callbacks point back at the fixture, which therefore has to be declared before the swarm
    // and outlive it.
    Swarm::Services services() {
        Swarm::Services s;
        s.makeRealWindow = [this] {
            real.push_back(std::make_shared<FakeWindow>());
            return real.back();
        };
        s.desk = [this] {
            ++deskAsks;
            return desk;
        };
        return s;
    }
};

// The other settings stay at their defaults, so a churn of 30 a second applies unless the test
// sets it to 0.
Swarm::Settings withCount(std::int64_t count) {
    Swarm::Settings s;
    s.count = count;
    return s;
}

TEST(SwarmTest, StartsEmptyWithTheDefaults) {
    Fixture f;
    Swarm swarm(kScreen, f.services());
    EXPECT_EQ(swarm.settings(), Swarm::Settings{});
    EXPECT_TRUE(swarm.windows().empty());
    EXPECT_TRUE(swarm.items().empty());
    EXPECT_EQ(swarm.visibleCount(), 0u);
    // Until a first picture arrives the mapping assumes one of 1920 × 1080.
    EXPECT_EQ(swarm.mapping(), CoverMapping(kScreen, Size{1920, 1080}, CoverMapping::Fit::fill));
    EXPECT_FALSE(swarm.surface());
    EXPECT_EQ(swarm.titleCounter(), 0);
    EXPECT_TRUE(f.real.empty());
}

TEST(SwarmTest, SettingsDefaults) {
    const Swarm::Settings s;
    EXPECT_EQ(s.count, 50);
    EXPECT_FALSE(s.move);
    EXPECT_FALSE(s.resize);
    EXPECT_TRUE(s.shadows);
    EXPECT_EQ(s.churnPerSecond, 30);
    EXPECT_EQ(s.windowKind, WindowKind::real);
    // The bare list follows the order of the fields: count, move, resize, shadows, churn, kind.
    // Reordering the fields would change what these two lines compare.
    EXPECT_EQ(s, (Swarm::Settings{50, false, false, true, 30, WindowKind::real}));
    EXPECT_NE(s, (Swarm::Settings{50, false, false, true, 30, WindowKind::layers}));
}

TEST(SwarmTest, CountZeroMakesNoWindowAndAStepOnlyKeepsTime) {
    Fixture f;
    Swarm swarm(kScreen, f.services());
    swarm.setSettings(withCount(0));
    EXPECT_TRUE(f.real.empty());
    swarm.step(0.05);
    EXPECT_DOUBLE_EQ(swarm.time(), 0.05);
    // 1.5 re-births are due; the whole one finds no window and only the half is carried.
    EXPECT_DOUBLE_EQ(swarm.churnDebt(), 0.5);
    EXPECT_EQ(swarm.titleCounter(), 0);
}

TEST(SwarmTest, AssignedSettingsMakeTitledWindowsAndOrderThemFront) {
    Fixture f;
    Swarm swarm(kScreen, f.services());
    swarm.setSettings(withCount(3));
    ASSERT_EQ(f.real.size(), 3u);
    EXPECT_EQ(swarm.windows().size(), 3u);
    EXPECT_EQ(swarm.items().size(), 3u);
    EXPECT_EQ(swarm.visibleCount(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.real[i]->title_, "motion#" + std::to_string(i + 1));
        EXPECT_EQ(f.real[i]->frontOrders, 1);
        // The current picture is handed over as soon as a window is made, even while there is none
        // yet.
        EXPECT_EQ(f.real[i]->contentSets, 1);
        EXPECT_EQ(f.real[i]->frameSets, 0) << "frames come with the next step";
    }
}

TEST(SwarmTest, RaisingAndLoweringTheCount) {
    Fixture f;
    Swarm swarm(kScreen, f.services());
    Swarm::Settings s = withCount(3);
    s.churnPerSecond = 0;
    swarm.setSettings(s);
    s.count = 5;
    swarm.setSettings(s);
    ASSERT_EQ(f.real.size(), 5u);
    EXPECT_EQ(f.real[3]->title_, "motion#4");
    EXPECT_EQ(f.real[4]->title_, "motion#5");
    // Windows that were already up are not raised again when the count grows; only the two new
    // ones are ordered front.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(f.real[i]->frontOrders, 1) << i;

    s.count = 2;
    swarm.setSettings(s);
    EXPECT_EQ(swarm.windows().size(), 2u);
    EXPECT_EQ(swarm.items().size(), 2u);
    EXPECT_EQ(swarm.visibleCount(), 2u);
    // The swarm shrinks from the end: windows 2 to 4 are ordered out once each, and the first two
    // are not touched.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(f.real[i]->outOrders, i >= 2 ? 1 : 0) << i;
    EXPECT_EQ(swarm.windows()[1], f.real[1]);
}

TEST(SwarmTest, ChangingTheWindowKindRebuildsEveryWindow) {
    Fixture f;
    Swarm swarm(kScreen, f.services());
    swarm.setSettings(withCount(5));
    Swarm::Settings s = withCount(5);
    s.windowKind = WindowKind::layers;
    swarm.setSettings(s);
    for (const auto& w : f.real) EXPECT_EQ(w->outOrders, 1);
    ASSERT_EQ(f.desk->made.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        // The new windows are numbered 6 to 10: the rebuild continues the counter of the five real
        // windows it replaces.
        EXPECT_EQ(f.desk->made[i]->title_, "motion#" + std::to_string(i + 6));
        EXPECT_EQ(swarm.windows()[i], f.desk->made[i]);
        EXPECT_EQ(f.desk->made[i]->frontOrders, 1);
    }
    EXPECT_EQ(swarm.items().size(), 5u);
}

TEST(SwarmTest, ShadowsFollowTheSettingOnEveryWindow) {
    Fixture f;
    Swarm swarm(kScreen, f.services());
    Swarm::Settings s = withCount(4);
    s.shadows = false;
    swarm.setSettings(s);
    for (const auto& w : f.real) EXPECT_FALSE(w->shadow_);
    s.shadows = true;
    swarm.setSettings(s);
    for (const auto& w : f.real) EXPECT_TRUE(w->shadow_);
    // Switching shadows changes the windows in place; a rebuild would have made four more.
    EXPECT_EQ(f.real.size(), 4u);
}

// A negative count is clamped to none rather than removing more than exist.
TEST(SwarmTest, NegativeCountShowsNothing) {
    Fixture f;
    Swarm swarm(kScreen, f.services());
    swarm.setSettings(withCount(-4));
    EXPECT_TRUE(swarm.windows().empty());
    swarm.setSettings(withCount(3));
    // Going from three windows to a negative count takes down the three there are, once each, and
    // the step afterwards has to cope with an empty swarm.
    swarm.setSettings(withCount(-1));
    EXPECT_TRUE(swarm.windows().empty());
    EXPECT_TRUE(swarm.items().empty());
    EXPECT_EQ(swarm.visibleCount(), 0u);
    for (const auto& w : f.real) EXPECT_EQ(w->outOrders, 1);
    swarm.step(0.1);
}

// Past its most windows of a kind the swarm would stall the main thread making them, also when
// a run switches to the costlier kind with its count.
TEST(SwarmTest, CountsPastTheMostOfTheKindMakeTheMost) {
    Fixture f;
    Swarm swarm(kScreen, f.services());
    Swarm::Settings s = withCount(5000);
    s.windowKind = WindowKind::layers;
    swarm.setSettings(s);
    const auto mostLayers = static_cast<std::size_t>(Swarm::mostWindows(WindowKind::layers));
    EXPECT_EQ(swarm.windows().size(), mostLayers);
    EXPECT_EQ(swarm.visibleCount(), mostLayers);
    s.windowKind = WindowKind::real;
    // The count is still 5000 here, so the limit has to be applied again for the new kind. Reusing
    // the number of layer windows would exceed the lower limit for real ones.
    swarm.setSettings(s);
    const auto mostReal = static_cast<std::size_t>(Swarm::mostWindows(WindowKind::real));
    EXPECT_LT(mostReal, mostLayers);
    EXPECT_EQ(f.real.size(), mostReal);
    EXPECT_EQ(swarm.items().size(), mostReal);
    swarm.step(0.1);
}

TEST(SwarmTest, WithoutADeskNoLayerWindowIsMade) {
    Swarm::Services none;
    // The services are left empty, so there is no function to ask for a desk. Settings, step and
    // teardown all have to accept that without making a window.
    Swarm swarm(kScreen, none);
    Swarm::Settings s = withCount(3);
    s.windowKind = WindowKind::layers;
    swarm.setSettings(s);
    EXPECT_TRUE(swarm.windows().empty());
    EXPECT_EQ(swarm.visibleCount(), 0u);
    swarm.step(0.1);
    swarm.teardown();
}

TEST(SwarmTest, StepPlacesEveryWindowAndShowsItsPartOfThePicture) {
    Fixture f;
    Draws d;
    Swarm swarm(kScreen, f.services(), d.uniform());
    // The numbers are used up when the settings make the single item, so they have to be in place
    // before setSettings. They describe a square of 100 points at (450, 350).
    d.script = {100, 1, 450, 350, 100, 0, 0};
    Swarm::Settings s = withCount(1);
    s.churnPerSecond = 0;
    swarm.setSettings(s);
    swarm.step(1.0 / 60);
    const FakeWindow& w = *f.real[0];
    EXPECT_EQ(w.frame_, Rect(450, 350, 100, 100));
    ASSERT_TRUE(w.imageRect_.has_value());
    // The part of the picture follows the content and not the frame: the title bar of 20 points
    // leaves a height of 80.
    EXPECT_EQ(*w.imageRect_, swarm.mapping().imageRect(Rect(450, 350, 100, 100 - FakeWindow::kTitle)));
    swarm.step(1.0 / 60);
    EXPECT_EQ(w.frameSets, 1) << "an unchanged frame is not set again";
}

TEST(SwarmTest, RebirthRetitlesTheLowestWindows) {
    Fixture f;
    Swarm swarm(kScreen, f.services());
    swarm.setSettings(withCount(4));
    swarm.step(0.1);
    EXPECT_EQ(f.real[0]->title_, "motion#5");
    EXPECT_EQ(f.real[1]->title_, "motion#6");
    EXPECT_EQ(f.real[2]->title_, "motion#7");
    // 30 × 0.1 gives three re-births for four windows, so the last one keeps its first title.
    EXPECT_EQ(f.real[3]->title_, "motion#4");
}

TEST(SwarmTest, StillWindowsKeepTheirFrames) {
    Fixture f;
    Swarm swarm(kScreen, f.services());
    Swarm::Settings s = withCount(3);
    s.churnPerSecond = 0;
    swarm.setSettings(s);
    swarm.step(0.016);
    std::vector<Rect> frames;
    for (const auto& w : f.real) frames.push_back(w->frame_);
    for (int i = 0; i < 30; ++i) swarm.step(0.016);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(f.real[i]->frame_, frames[i]);
        EXPECT_EQ(f.real[i]->frameSets, 1);
    }
}

TEST(SwarmTest, MovingWindowsStayOnTheScreen) {
    Fixture f;
    Swarm swarm(kScreen, f.services());
    Swarm::Settings s = withCount(20);
    s.move = true;
    s.resize = true;
    swarm.setSettings(s);
    // Ten seconds in steps of 1/60 s, with the default churn running, so windows that have just
    // been reborn are checked as well. Even the largest pulsed window, 525 × 578 points, fits the
    // screen of 1000 × 800, so the four bounds can hold together.
    for (int i = 0; i < 600; ++i) {
        swarm.step(1.0 / 60);
        for (const auto& w : f.real) {
            EXPECT_GE(w->frame_.minX(), kScreen.minX());
            EXPECT_LE(w->frame_.maxX(), kScreen.maxX());
            EXPECT_GE(w->frame_.minY(), kScreen.minY());
            EXPECT_LE(w->frame_.maxY(), kScreen.maxY());
        }
    }
}

TEST(SwarmTest, ANewPictureReachesEveryVisibleWindowOnce) {
    Fixture f;
    Swarm swarm(kScreen, f.services());
    swarm.setSettings(withCount(2));
    const PixelBufferRef picture = PixelBuffer::create(1280, 720);
    swarm.show(Frame(picture));
    EXPECT_EQ(swarm.surface(), picture);
    // Show only stores the picture and raises this flag. The next step passes the picture to the
    // windows and clears the flag.
    EXPECT_TRUE(swarm.surfaceChanged());
    EXPECT_EQ(swarm.mapping().imageSize, (Size{1280, 720}));
    EXPECT_TRUE(f.desk->frames.empty()) << "real windows need no desk";
    swarm.step(0.01);
    EXPECT_FALSE(swarm.surfaceChanged());
    for (const auto& w : f.real) {
        EXPECT_EQ(w->contents_, picture);
        // One set came when the window was made and one from the step after the new picture. A
        // step without a new picture adds none.
        EXPECT_EQ(w->contentSets, 2);
    }
    swarm.step(0.01);
    for (const auto& w : f.real) EXPECT_EQ(w->contentSets, 2);
}

TEST(SwarmTest, NewlyVisibleWindowsGetTheCurrentPicture) {
    Fixture f;
    Swarm swarm(kScreen, f.services());
    const PixelBufferRef picture = PixelBuffer::create(64, 32);
    swarm.show(Frame(picture));
    swarm.setSettings(withCount(1));
    // No step has run: a window made after the picture arrived gets it at once and need not wait
    // for the next frame.
    EXPECT_EQ(f.real[0]->contents_, picture);
}

TEST(SwarmTest, LayerWindowsHandThePictureToTheDesk) {
    Fixture f;
    Swarm swarm(kScreen, f.services());
    Swarm::Settings s = withCount(1);
    s.windowKind = WindowKind::layers;
    swarm.setSettings(s);
    const PixelBufferRef picture = PixelBuffer::create(64, 32);
    swarm.show(Frame(picture));
    // The desk receives the picture directly from show, before any step.
    ASSERT_EQ(f.desk->frames.size(), 1u);
    EXPECT_EQ(f.desk->frames[0], picture);
}

TEST(SwarmTest, AFrameWithoutAPictureWarnsOnceAndKeepsThePrevious) {
    Fixture f;
    Swarm swarm(kScreen, f.services());
    const PixelBufferRef picture = PixelBuffer::create(64, 32);
    swarm.show(Frame(picture));
    // This step clears the flag set by the good picture. Otherwise the check below could not tell
    // whether the empty frames had raised it.
    swarm.step(0);
    EXPECT_FALSE(swarm.warnedNoSurface());
    swarm.show(Frame());
    EXPECT_TRUE(swarm.warnedNoSurface());
    swarm.show(Frame());
    EXPECT_TRUE(swarm.warnedNoSurface());
    EXPECT_EQ(swarm.surface(), picture);
    EXPECT_FALSE(swarm.surfaceChanged());
    EXPECT_EQ(swarm.mapping().imageSize, (Size{64, 32}));
}

TEST(SwarmTest, MovingToAnotherScreen) {
    Fixture f;
    Swarm swarm(kScreen, f.services());
    Swarm::Settings s = withCount(10);
    s.churnPerSecond = 0;
    swarm.setSettings(s);
    swarm.step(0.01);
    const Rect other(1000, 0, 1440, 900);
    swarm.setScreen(other);
    EXPECT_EQ(swarm.mapping().screen, other);
    EXPECT_EQ(swarm.titleCounter(), 10);
    swarm.step(0.01);
    for (const auto& w : f.real) {
        EXPECT_TRUE(other.contains(w->frame_)) << w->frame_.origin.x;
        // Exactly two sets are certain: on the old screen x is at most 910 and on the new one at
        // least 1000, so the new frame cannot equal the old one and be skipped.
        EXPECT_EQ(w->frameSets, 2);
    }
}

TEST(SwarmTest, TeardownOrdersEverythingOut) {
    Fixture f;
    Swarm swarm(kScreen, f.services());
    swarm.setSettings(withCount(3));
    swarm.teardown();
    for (const auto& w : f.real) EXPECT_FALSE(w->visible_);
    EXPECT_EQ(f.desk->overlaysOut, 0);
    EXPECT_EQ(f.deskAsks, 0) << "real windows never make the desk";

    Fixture g;
    Swarm layered(kScreen, g.services());
    Swarm::Settings s = withCount(2);
    s.windowKind = WindowKind::layers;
    layered.setSettings(s);
    layered.teardown();
    for (const auto& w : g.desk->made) EXPECT_FALSE(w->visible_);
    // Only a swarm that has used the desk tells it to take its overlays down.
    EXPECT_EQ(g.desk->overlaysOut, 1);
}

}  // namespace
}  // namespace orvane

// ---- The real window side, on a private X server

namespace orvane {
namespace {

TEST(SwarmOnScreenTest, RealAndLayerWindowsFollowTheSwarm) {
    // The server comes before the application, because Qt's xcb platform connects to the display
    // while QApplication is built. Destruction runs in reverse, so the display also outlasts the
    // application.
    testing::XvfbServer x(1280, 800);
    ASSERT_TRUE(x.ok()) << x.error();
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    // QApplication keeps references to argc and argv, so both have to live as long as it does. The
    // name is a writable array because argv is not const.
    char name[] = "swarm_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    {
        const Rect screen(0, 0, 1280, 800);
        Swarm swarm(screen);
        Swarm::Settings s;
        s.count = 3;
        s.move = true;
        swarm.setSettings(s);
        swarm.show(Frame(PixelBuffer::create(320, 180)));
        for (int i = 0; i < 5; ++i) {
            swarm.step(1.0 / 60);
            // Lets Qt deliver the pending window events after each step, since no event loop is
            // running here.
            QCoreApplication::processEvents();
        }
        ASSERT_EQ(swarm.windows().size(), 3u);
        for (const StageWindowRef& w : swarm.windows()) {
            EXPECT_TRUE(w->isVisible());
            EXPECT_EQ(w->title().rfind("motion#", 0), 0u) << w->title();
            EXPECT_TRUE(screen.contains(w->frame()));
            EXPECT_TRUE(w->imageContents());
        }

        s.windowKind = WindowKind::layers;
        swarm.setSettings(s);
        for (int i = 0; i < 3; ++i) {
            swarm.step(1.0 / 60);
            QCoreApplication::processEvents();
        }
        ASSERT_EQ(swarm.windows().size(), 3u);
        // Three titles went to the real windows and three to the layer windows that replaced them;
        // re-births during the steps may add more, so only the lower bound is fixed.
        EXPECT_GE(swarm.titleCounter(), 6);
        for (const StageWindowRef& w : swarm.windows()) EXPECT_TRUE(w->isVisible());

        swarm.teardown();
        QCoreApplication::processEvents();
        for (const StageWindowRef& w : swarm.windows()) EXPECT_FALSE(w->isVisible());
    }
}

}  // namespace
}  // namespace orvane
