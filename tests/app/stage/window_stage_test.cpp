/*
 * Takes WindowStage through the life of its windows: they come from a pool, present gives them
 * frame, level and picture, refresh carries later changes to them, and remove puts them back
 * cleared. Real windows come from the fake services, while layer windows come from the fake desk
 * and can have their showing and leaving delayed by a lag. Copies of the picture made at birth are
 * produced on another thread and filed through the main queue, so the tests that need them drain
 * that queue until a condition holds.
 */
#include "app/stage/window_stage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "stage_window_fakes.h"

namespace orvane {
namespace {

using testing::births;
using testing::fake;
using testing::FakeDesk;
using testing::FakeLag;
using testing::FakeStageWindow;
using testing::shownIds;
using Kind = WindowLifecycle::Kind;

// Builds a window such as the lifecycle hands to the stage. The focus equals the whole rectangle,
// and fields not set here keep their defaults.
WindowLifecycle::Window lifecycleWindow(std::int64_t id, Kind kind, Rect rect, double alpha = 1) {
    WindowLifecycle::Window w;
    w.id = id;
    w.kind = kind;
    w.rect = rect;
    w.focus = rect;
    w.alpha = alpha;
    return w;
}

// Owns the clock, queue and desk. The stages are locals of the test bodies, so they are gone
// before the queue and the clock they point to.
class WindowStageTest : public ::testing::Test {
protected:
    // adjust runs last, on the filled services, so a test can replace any of them, the desk
    // included.
    std::unique_ptr<WindowStage> makeStage(WindowKind kind = WindowKind::real,
                                           std::function<void(WindowStage::Services&)> adjust = {}) {
        WindowStage::Services s = testing::fakeServices(queue, clock);
        // A member cannot be captured by name, so the pointer is copied into d. The stage and the
        // test then look at the same desk.
        s.desk = [d = desk] { return std::static_pointer_cast<StageDesk>(d); };
        if (adjust) adjust(s);
        return std::make_unique<WindowStage>(Rect(0, 0, 1920, 1080), kind, std::move(s));
    }

    // Runs the main queue until done(jobs drained so far), for at most a few seconds (the birth
    // copies run on their own thread). Every drained job is counted here, so a condition waiting
    // on a count misses none.
    template <class F>
    bool drainUntil(F done) {
        // Measured in real time, because the copying thread is real and the fake clock does not
        // drive it. Running into the limit returns false, which the callers assert against.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int drained = 0;
        while (!done(drained)) {
            if (std::chrono::steady_clock::now() > limit) return false;
            const int now = queue.drain();
            drained += now;
            // Sleeps only when nothing was waiting, which leaves the copying thread time to post
            // its next job.
            if (now == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    FakeClock clock{100};
    FakeMainQueue queue{clock};
    std::shared_ptr<FakeDesk> desk = std::make_shared<FakeDesk>();
};

// Absent text, text that is no number and infinity give no override. A number below 2 is raised,
// so "1" reads as 2, and a fraction such as 7.5 passes unchanged.
TEST(WindowStageRules, FadeStepsOverrideReadsANumberOfAtLeastTwo) {
    struct Case {
        const char* value;
        std::optional<double> steps;
    };
    const Case cases[] = {{nullptr, std::nullopt}, {"1", 2.0},  {"12", 12.0}, {"abc", std::nullopt},
                          {"inf", std::nullopt},   {"7.5", 7.5}};
    for (const Case& c : cases)
        EXPECT_EQ(WindowStage::fadeStepsOverride(c.value), c.steps) << (c.value ? c.value : "(absent)");
}

TEST(WindowStageRules, BirthBudgetAndScreenMapping) {
    // The budgets are in bytes: 96 × 1048576 and 256 × 1048576, that is 96 MiB and 256 MiB.
    EXPECT_EQ(WindowStage::birthBudget(true), 100663296u);
    EXPECT_EQ(WindowStage::birthBudget(false), 268435456u);
    // The new screen is twice the old one on both axes: x becomes 1440 + 100 × 2 = 1640, y becomes
    // 100 × 2 = 200 and the size doubles. In the rounding case below, x runs from 10.2 to 20.2 and
    // grows to 10 to 21, hence the width of 11.
    EXPECT_EQ(WindowStage::map(Rect(100, 100, 200, 150), Rect(0, 0, 1440, 900), Rect(1440, 0, 2880, 1800)),
              Rect(1640, 200, 400, 300));
    // Results are rounded outward; an old frame without size only moves.
    EXPECT_EQ(WindowStage::map(Rect(10.2, 10, 10, 10), Rect(0, 0, 100, 100), Rect(0, 0, 100, 100)),
              Rect(10, 10, 11, 10));
    // A screen without size gives no ratio to scale by, so the size stays 5 × 5 and just the
    // origin moves: 10 + 100 = 110 and 10 + 50 = 60.
    EXPECT_EQ(WindowStage::map(Rect(10, 10, 5, 5), Rect(0, 0, 0, 0), Rect(100, 50, 300, 300)),
              Rect(110, 60, 5, 5));
}

TEST_F(WindowStageTest, WarmUpCapsTheTargetTopsUpTwelveAndTrimsAgainstTheCount) {
    auto stage = makeStage();
    stage->warmUp(200);
    // The request for 200 is cut to 150, yet one call adds no more than 12 windows, so filling the
    // pool takes repeated calls.
    EXPECT_EQ(stage->warmTarget(), 150);
    EXPECT_EQ(stage->pool().size(), 12u);

    auto small = makeStage(WindowKind::real, [](WindowStage::Services& s) {
        // With this item on, the cap falls from 150 to 60.
        s.optimization = [](std::string_view item) { return item == "pool60"; };
    });
    small->warmUp(200);
    EXPECT_EQ(small->warmTarget(), 60);

    struct Case {
        int pooled;
        int shown;
        std::size_t poolAfter;
    };
    // Shown windows count towards the target of 10. With 5 shown, 10 − 5 = 5 of the 30 pooled ones
    // stay; with 20 shown the target is already passed and none of the 3 stays.
    for (const Case c : {Case{30, 5, 5}, Case{3, 20, 0}}) {
        auto s = makeStage();
        // The pool is first filled for shown and pooled windows together, over as many calls as
        // that takes. Each present then takes one window out, which leaves the pooled number
        // asserted below.
        const int total = c.pooled + c.shown;
        while (static_cast<int>(s->pool().size()) < total) s->warmUp(total);
        for (int i = 0; i < c.shown; ++i)
            s->present(lifecycleWindow(i + 1, Kind::motion, Rect(10 * i, 0, 100, 100)), std::nullopt);
        ASSERT_EQ(static_cast<int>(s->pool().size()), c.pooled);
        s->warmUp(10);
        EXPECT_EQ(s->pool().size(), c.poolAfter) << c.pooled << " pooled, " << c.shown << " shown";
    }
}

TEST_F(WindowStageTest, PresentPlacesTitlesLevelsAndPicture) {
    auto stage = makeStage();
    const Frame picture = testing::solidFrame(1920, 1080);
    // Shown before the first present, so the windows have a picture to take up when they appear.
    stage->show(picture, {});
    WindowStage::Settings settings;
    settings.titleStyle = WindowLifecycle::TitleStyle::kind;
    stage->setSettings(settings);

    const Rect content(100, 100, 200, 150);
    stage->present(lifecycleWindow(1, Kind::face, content), std::nullopt);
    stage->present(lifecycleWindow(2, Kind::hand, content.offsetBy(300, 0)), std::nullopt);
    stage->present(lifecycleWindow(3, Kind::motion, content.offsetBy(600, 0)), std::nullopt);
    // The setting counts at the moment of presenting. Window 3 was presented earlier and keeps
    // level 4, while window 4, of the same kind, stays at floating like a face.
    settings.motionOverFace = false;
    stage->setSettings(settings);
    stage->present(lifecycleWindow(4, Kind::motion, content.offsetBy(900, 0)), std::nullopt);

    ASSERT_EQ(stage->shown().size(), 4u);
    auto& face = fake(stage->shown().at(1).window);
    EXPECT_EQ(face.level(), WindowLevel::floating);
    EXPECT_EQ(fake(stage->shown().at(2).window).level(), WindowLevel{4});
    EXPECT_EQ(fake(stage->shown().at(3).window).level(), WindowLevel{4});
    EXPECT_EQ(fake(stage->shown().at(4).window).level(), WindowLevel::floating);

    EXPECT_TRUE(face.isVisible());
    const WindowLifecycle::Window faceWindow = lifecycleWindow(1, Kind::face, content);
    EXPECT_EQ(face.title(), faceWindow.title(stage->settings().titleStyle));
    EXPECT_EQ(face.frame(), Rect(100, 100, 200, 150 + FakeStageWindow::kTitleHeight));
    EXPECT_EQ(face.imageContents(), picture.pixelBuffer);
    // The same crop in two forms: the stage keeps the picture rectangle, and the window gets it
    // converted by layerContentsRect.
    const Rect image = stage->mapping().imageRect(content);
    EXPECT_EQ(stage->shown().at(1).imageRect, image);
    EXPECT_EQ(face.imageContentsRect(), layerContentsRect(image));
    EXPECT_EQ(stage->shown().at(1).contentRect, content);
}

TEST_F(WindowStageTest, PresentKeepsTheTitleBarBelowTheUsableTop) {
    auto stage = makeStage();
    // Visible frame tops out at 1055 on a 1080-point screen.
    stage->present(lifecycleWindow(1, Kind::motion, Rect(100, 1000, 200, 60)), std::nullopt);
    // Content of 60 plus a title bar of 28 makes a frame of 88, which would reach from 1000 to
    // 1088. It is moved down to end at 1055, so it starts at 967, and the content rectangle moves
    // with it.
    EXPECT_EQ(stage->shown().at(1).window->frame(), Rect(100, 1055 - 88, 200, 88));
    EXPECT_EQ(stage->shown().at(1).contentRect, Rect(100, 967, 200, 60));
    // Taller than the usable area: the bottom edge of the screen wins.
    stage->present(lifecycleWindow(2, Kind::motion, Rect(500, 0, 200, 1100)), std::nullopt);
    // The frame is 1100 + 28 = 1128 high. Ending it at 1055 would start it at −73, so it stays at
    // 0 and its top goes past the usable area instead.
    EXPECT_EQ(stage->shown().at(2).window->frame().minY(), 0);
}

TEST_F(WindowStageTest, EffectAndWidePicturesFollowTheWindow) {
    auto stage = makeStage();
    // The checks below compare buffers by identity and not by pixels; the colours merely tell the
    // pictures apart for a reader.
    const Frame original = testing::solidFrame(1920, 1080);
    const Frame crt = testing::solidFrame(1920, 1080, 0xFF00FF00);
    const Frame wide = testing::solidFrame(1920, 1080, 0xFFFF0000);
    WindowStage::Settings settings;
    settings.stretch = 0.5;
    // Only hand windows stretch, so window 2 gets the wide picture, while window 1 gets the plain
    // one although it was dealt the same effect.
    settings.stretchKinds = {Kind::hand};
    stage->setSettings(settings);
    stage->setWide({{EffectKind::crt, wide}});
    // An empty frame counts as no output. dither therefore gets no surface, and window 3, which
    // was dealt it, has to fall back on the original picture.
    stage->show(original, {{EffectKind::crt, crt}, {EffectKind::dither, Frame()}});
    EXPECT_FALSE(stage->effectSurfaces().contains(EffectKind::dither));

    stage->present(lifecycleWindow(1, Kind::motion, Rect(0, 0, 100, 100)), EffectKind::crt);
    stage->present(lifecycleWindow(2, Kind::hand, Rect(200, 0, 100, 100)), EffectKind::crt);
    stage->present(lifecycleWindow(3, Kind::motion, Rect(400, 0, 100, 100)), EffectKind::dither);
    stage->present(lifecycleWindow(4, Kind::motion, Rect(600, 0, 100, 100)), std::nullopt);
    EXPECT_EQ(stage->shown().at(1).window->imageContents(), crt.pixelBuffer);
    EXPECT_EQ(stage->shown().at(2).window->imageContents(), wide.pixelBuffer);
    EXPECT_EQ(shownIds(*stage, &WindowStage::Shown::wide), std::set<std::int64_t>{2});
    // No output for the dealt effect: the original picture.
    EXPECT_EQ(stage->shown().at(3).window->imageContents(), original.pixelBuffer);
    EXPECT_EQ(stage->content(1), WindowStage::Content{EffectKind::crt});
    // A shown window without an effect has an empty Content, while an id that is not shown has
    // none at all. Callers can tell the two apart.
    EXPECT_EQ(stage->content(4), WindowStage::Content{});
    EXPECT_EQ(stage->content(9), std::nullopt);
}

// Alpha is rounded up to a step, 20 steps by default and 12 with fade12. 0.51 × 20 = 10.2 goes up
// to 11 / 20 = 0.55, and 0.51 × 12 = 6.12 goes up to 7 / 12. Rounding up keeps a faint window
// visible: 0.01 becomes 0.05, and of these cases only 0 gives 0.
TEST_F(WindowStageTest, RefreshQuantisesAlphaAndWritesOnlyChanges) {
    struct Case {
        double alpha;
        bool fade12;
        double shown;
    };
    const Case cases[] = {
        {0.51, false, 0.55}, {0.01, false, 0.05}, {0, false, 0}, {1, false, 1}, {0.51, true, 7.0 / 12}};
    for (const Case& c : cases) {
        auto stage = makeStage(WindowKind::real, [&](WindowStage::Services& s) {
            s.optimization = [&](std::string_view item) { return c.fade12 && item == "fade12"; };
        });
        const auto w = lifecycleWindow(1, Kind::motion, Rect(0, 0, 100, 100), c.alpha);
        stage->present(w, std::nullopt);
        stage->refresh(std::span(&w, 1));
        auto& window = fake(stage->shown().at(1).window);
        EXPECT_DOUBLE_EQ(window.opacity(), c.shown) << c.alpha;
        // The second refresh gets the identical window, so the count must stand still.
        const int writes = window.alphaWrites;
        stage->refresh(std::span(&w, 1));
        EXPECT_EQ(window.alphaWrites, writes) << "same alpha written again";
    }
}

TEST_F(WindowStageTest, RefreshSwapsPicturesOfLiveWindowsAndHoldsFlyingOnesInvisible) {
    auto stage = makeStage();
    stage->show(testing::solidFrame(64, 36), {});
    // Window 7 is never presented, so refresh has to pass over an id the stage does not show.
    const std::vector<WindowLifecycle::Window> windows = {
        lifecycleWindow(1, Kind::motion, Rect(0, 0, 100, 100)),
        lifecycleWindow(2, Kind::motion, Rect(300, 0, 100, 100)),
        lifecycleWindow(7, Kind::motion, Rect(600, 0, 50, 50))};
    stage->present(windows[0], std::nullopt);
    stage->present(windows[1], std::nullopt);
    stage->refresh(windows);
    auto& live = fake(stage->shown().at(1).window);
    auto& flying = fake(stage->shown().at(2).window);
    // The lifecycle alpha of this window is 1, so the opacity of 0 checked after the next refresh
    // shows that the flight alpha prevails.
    stage->setFlightAlpha(&flying, 0);
    const int writes = live.contentsWrites;
    stage->refresh(windows);
    EXPECT_EQ(live.contentsWrites, writes) << "no new picture, no new contents";
    EXPECT_EQ(flying.opacity(), 0);

    // Same size and colour as before, but a new buffer. The swap is expected all the same, so the
    // stage must not compare pixels.
    const Frame next = testing::solidFrame(64, 36);
    stage->show(next, {});
    stage->refresh(windows);
    EXPECT_EQ(live.imageContents(), next.pixelBuffer);
    // Once refresh has handed out the new picture, no change is left pending.
    EXPECT_FALSE(stage->surfaceChanged());
    EXPECT_EQ(stage->mapping().imageSize, Size(64, 36));
}

TEST_F(WindowStageTest, RemoveReturnsWindowsToThePoolCleared) {
    auto stage = makeStage();
    stage->show(testing::solidFrame(64, 36), {});
    WindowStage::Settings settings;
    // Gives a vignette whatever the effect is, so that there is a framing for remove to take away.
    settings.framing = [](std::optional<EffectKind>) { return WindowFraming::vignette(0.5); };
    stage->setSettings(settings);
    stage->present(lifecycleWindow(5, Kind::motion, Rect(0, 0, 100, 100)), EffectKind::crt);
    // A reference of its own, because the entry in shown() is gone after remove and the window is
    // still examined below.
    StageWindowRef window = stage->shown().at(5).window;
    EXPECT_EQ(fake(window).framing(), WindowFraming::vignette(0.5));

    // Window 6 was never shown. Its id must be passed over and add nothing to the pool, which is
    // why the pool holds one window afterwards.
    const std::int64_t ids[] = {5, 6};
    stage->remove(ids);
    EXPECT_TRUE(stage->shown().empty());
    EXPECT_EQ(stage->content(5), std::nullopt);
    ASSERT_EQ(stage->pool().size(), 1u);
    EXPECT_EQ(stage->pool().back(), window);
    EXPECT_FALSE(window->isVisible());
    // Contents left in a pooled window would keep that picture's memory in use for as long as the
    // window waits.
    EXPECT_EQ(window->imageContents(), nullptr);
    EXPECT_EQ(fake(window).framing(), WindowFraming::none());
}

TEST_F(WindowStageTest, ChromeChangeKeepsContentInPlace) {
    auto stage = makeStage();
    stage->warmUp(3);
    const Rect content(100, 100, 200, 150);
    stage->present(lifecycleWindow(1, Kind::motion, content), std::nullopt);
    auto& window = fake(stage->shown().at(1).window);
    EXPECT_EQ(window.frame().height(), 150 + FakeStageWindow::kTitleHeight);

    const int frames = window.frameWrites;
    // These flags are expected to equal the chrome a stage starts with, so no window may be
    // touched.
    stage->setChrome(WindowChrome{true, true, false});
    EXPECT_EQ(window.frameWrites, frames) << "equal chrome changes nothing";

    stage->setChrome(WindowChrome{false, false, false});
    // Losing the title bar takes the frame from 178 to 150 high, which makes it equal to the
    // content. The content itself must not move.
    EXPECT_EQ(window.frame(), content);
    EXPECT_FALSE(window.hasShadow());
    // Pooled windows have to follow the change too, or a later present could bring out one that
    // still has a title bar.
    for (const auto& pooled : stage->pool()) EXPECT_FALSE(pooled->chrome().titleBar);
}

TEST_F(WindowStageTest, KindSwitchEmptiesThePoolAndHidesOverlays) {
    auto stage = makeStage();
    stage->warmUp(4);
    stage->setKind(WindowKind::real);
    EXPECT_EQ(stage->pool().size(), 4u) << "same kind changes nothing";

    // The pooled windows are of the old kind and cannot serve as layers, so the pool starts again
    // from nothing.
    stage->setKind(WindowKind::layers);
    EXPECT_TRUE(stage->pool().empty());
    stage->warmUp(2);
    // After the switch the windows are made by the desk and no longer by makeRealWindow.
    EXPECT_EQ(desk->made, 2);

    stage->setChrome(WindowChrome{false, false, true});
    // Clear chrome on a layer stage turns the sheet on. Real windows have no use for it, so the
    // switch back must turn it off as well as hide the overlays.
    EXPECT_TRUE(desk->sheet);
    stage->setKind(WindowKind::real);
    EXPECT_EQ(desk->overlaysOut, 1);
    EXPECT_FALSE(desk->sheet);
}

TEST_F(WindowStageTest, ClearLayerWindowsShowThePictureThroughTheSheet) {
    auto stage = makeStage(WindowKind::layers);
    stage->setChrome(WindowChrome{false, false, true});
    const Frame picture = testing::solidFrame(1920, 1080);
    stage->show(picture, {});
    EXPECT_EQ(desk->camera, picture.pixelBuffer);
    const auto w = lifecycleWindow(1, Kind::motion, Rect(0, 0, 100, 100));
    stage->present(w, std::nullopt);
    stage->refresh(std::span(&w, 1));
    EXPECT_EQ(desk->sheetSurface, picture.pixelBuffer);
    EXPECT_EQ(desk->sheetScreen, Rect(0, 0, 1920, 1080));
    // One sheet spans the whole screen, so its crop comes from the screen rectangle and not from
    // that of window 1.
    EXPECT_EQ(desk->sheetRect, layerContentsRect(stage->mapping().imageRect(stage->mapping().screen)));

    // Nothing to hold still per window.
    const std::int64_t ids[] = {1};
    stage->freeze(ids);
    EXPECT_TRUE(shownIds(*stage, &WindowStage::Shown::frozen).empty());
}

TEST_F(WindowStageTest, LikeRealLayerWindowsGoThroughTheLag) {
    auto lag = std::make_shared<FakeLag>();
    auto stage = makeStage(WindowKind::layers, [&](WindowStage::Services& s) { s.lag = lag; });
    // With this timing the stage leaves showing and closing to the lag and does not do them
    // itself.
    stage->setTiming(LayerTiming::likeReal);
    const auto w = lifecycleWindow(1, Kind::motion, Rect(0, 0, 100, 100), 0.5);
    stage->present(w, std::nullopt);
    StageWindowRef window = stage->shown().at(1).window;
    ASSERT_EQ(lag->shows.size(), 1u);
    EXPECT_FALSE(window->isVisible()) << "the lag shows it later";
    stage->refresh(std::span(&w, 1));
    // 0.5 is 10 of 20 fade steps, so rounding leaves it unchanged and the lag is asked for exactly
    // that value.
    EXPECT_EQ(lag->asked, std::vector<double>{0.5});
    EXPECT_EQ(lag->plays, 1);

    const std::int64_t ids[] = {1};
    // The window leaves shown() but goes to the lag first. Pooling it now would let it be reused
    // while it is still leaving.
    stage->remove(ids);
    EXPECT_EQ(lag->leaving.size(), 1u);
    EXPECT_TRUE(stage->pool().empty()) << "the window waits in the lag";

    // Leaving this timing flushes the lag, so that no window stays stranded in it. The close
    // callback that the stage passes along is what brings the window into the pool.
    stage->setTiming(LayerTiming::exact);
    EXPECT_EQ(lag->flushes, 1);
    ASSERT_EQ(stage->pool().size(), 1u);
    EXPECT_EQ(stage->pool().back(), window);
}

TEST_F(WindowStageTest, FreezeUsesTheBirthSnapshotOrACopyOrStaysLive) {
    auto stage = makeStage();
    const Rect content(100, 100, 100, 100);
    stage->present(lifecycleWindow(1, Kind::motion, content), std::nullopt);
    const std::int64_t first[] = {1};
    stage->freeze(first);
    EXPECT_TRUE(shownIds(*stage, &WindowStage::Shown::frozen).empty()) << "no picture yet: stays live";

    stage->show(testing::solidFrame(1920, 1080), {});
    stage->present(lifecycleWindow(2, Kind::motion, content.offsetBy(300, 0)), std::nullopt);
    // Waits for the copy itself to be filed, since window 1, presented without a picture, makes a
    // count of jobs a poor measure here.
    ASSERT_TRUE(drainUntil([&](int) { return births(*stage).contains(2); }));
    const PixelBufferRef birth = births(*stage).at(2);
    EXPECT_EQ(stage->birthBytes(), birth->byteCount());
    // The window is 100 points wide and the picture maps 1:1 to the screen, so the copy is 100
    // pixels wide: it holds the window's crop and not the whole picture.
    EXPECT_EQ(birth->width(), 100);

    // The queue is not drained between this present and the freeze, so no filed copy can exist for
    // window 3 and freeze has to make one on the spot.
    stage->present(lifecycleWindow(3, Kind::motion, content.offsetBy(600, 0)), std::nullopt);
    const std::int64_t ids[] = {2, 3};
    stage->freeze(ids);  // 3's birth copy has not been filed yet
    EXPECT_EQ(shownIds(*stage, &WindowStage::Shown::frozen), (std::set<std::int64_t>{2, 3}));
    EXPECT_EQ(stage->shown().at(2).window->imageContents(), birth);
    // The copy is already cropped to the window, so it is shown whole. Keeping the earlier crop
    // would cut a part out of the part.
    EXPECT_EQ(stage->shown().at(2).window->imageContentsRect(), Rect(0, 0, 1, 1));
    const PixelBufferRef copy = stage->shown().at(3).window->imageContents();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, stage->surface());
    // The copy of window 2 has passed to the frozen window and no longer counts towards the budget
    // for births.
    EXPECT_EQ(stage->birthBytes(), 0u);

    // The late copy of 3 is dropped, and a new picture does not replace frozen ones.
    ASSERT_TRUE(drainUntil([](int late) { return late >= 1; }));
    EXPECT_TRUE(births(*stage).empty());
    const std::vector windows = {lifecycleWindow(2, Kind::motion, content),
                                 lifecycleWindow(3, Kind::motion, content)};
    stage->show(testing::solidFrame(1920, 1080), {});
    stage->refresh(windows);
    EXPECT_EQ(stage->shown().at(3).window->imageContents(), copy);
}

TEST_F(WindowStageTest, BirthSnapshotsStayWithinTheBudgetOldestFirst) {
    // Measured on a real buffer instead of computed as 100 × 100 × 4, so any row padding is
    // included.
    const std::size_t one = PixelBuffer::create(100, 100)->byteCount();
    // The first budget holds exactly 12 of the 13 copies, the second not even one.
    for (const std::size_t budget : {12 * one, one / 2}) {
        auto stage = makeStage(WindowKind::real, [&](WindowStage::Services& s) { s.birthBudget = budget; });
        stage->show(testing::solidFrame(1920, 1080), {});
        for (int i = 1; i <= 13; ++i)
            stage->present(lifecycleWindow(i, Kind::motion, Rect(100 * i, 100, 100, 100)), std::nullopt);
        // Waits for 13 jobs and not for 13 births, because an evicted copy leaves no trace in
        // births; with the small budget that map ends up empty.
        ASSERT_TRUE(drainUntil([](int filed) { return filed >= 13; }));
        if (budget > one) {
            EXPECT_EQ(births(*stage).size(), 12u);
            // The copy of window 1, the oldest, made room for the thirteenth.
            EXPECT_FALSE(births(*stage).contains(1));
            EXPECT_EQ(stage->birthBytes(), 12 * one);
        } else {
            EXPECT_TRUE(births(*stage).empty()) << "a snapshot above the budget evicts itself";
            EXPECT_EQ(stage->birthBytes(), 0u);
        }
    }
}

TEST_F(WindowStageTest, RelocateMapsContentRectsAndKeepsPictures) {
    // Built directly and not through makeStage, because the old screen has to be 1440 × 900 for
    // the new one to be exactly twice as large.
    auto stage = std::make_unique<WindowStage>(Rect(0, 0, 1440, 900), WindowKind::real,
                                               testing::fakeServices(queue, clock));
    stage->present(lifecycleWindow(1, Kind::motion, Rect(100, 100, 200, 150)), std::nullopt);
    const Rect image = stage->shown().at(1).imageRect;
    const auto flights = stage->relocate(Rect(1440, 0, 2880, 1800));
    ASSERT_EQ(flights.size(), 1u);
    // Flights run between frames, title bar included: 150 + 28 = 178.
    EXPECT_EQ(flights[0].from, Rect(100, 100, 200, 178));
    // The content is scaled first and the title bar added afterwards at its fixed height: 150 × 2
    // + 28 = 328, and not 178 × 2 = 356.
    EXPECT_EQ(flights[0].to, Rect(1640, 200, 400, 300 + FakeStageWindow::kTitleHeight));
    EXPECT_EQ(stage->shown().at(1).contentRect, Rect(1640, 200, 400, 300));
    // The crop stays as it was, so the window goes on showing the same part of the picture at
    // twice the size.
    EXPECT_EQ(stage->shown().at(1).imageRect, image);
    EXPECT_EQ(stage->mapping().screen, Rect(1440, 0, 2880, 1800));
    EXPECT_EQ(stage->shown().at(1).window->frame(), flights[0].from) << "windows are not moved here";
}

}  // namespace
}  // namespace orvane
