/*
 * Supplies the fakes through which the stage tests drive WindowStage and read back what it did.
 * fakeServices bundles a window factory, one screen, a queue and a clock into the services a stage
 * is built from. The windows store what they are told and count writes, so a test can tell a
 * skipped write from a repeated one. The desk and the lag are added to the services by the tests
 * that need them, and the helpers at the end look into the stage's shown windows.
 */
#pragma once

// Fakes of the stage's surroundings: a stage window that only records, a desk, a lag, and a
// widget application on the offscreen platform.

#include <QApplication>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/sources/frame.h"
#include "app/stage/stage_window.h"
#include "app/stage/window_stage.h"
#include "platform/clock/fake_clock.h"
#include "platform/dispatch/fake_main_queue.h"

namespace orvane::testing {

// The widget application of this test binary; the offscreen platform unless one was chosen.
inline QApplication& stageApplication() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication keeps references to argc and argv for its whole life, so both are static. The
    // platform variable above has to be set before the constructor runs, since the platform plugin
    // is chosen there.
    static int argc = 1;
    static char name[] = "orvane_app_stage_tests";
    static char* argv[] = {name, nullptr};
    // Made once on the first call and never deleted, so its destructor does not run among the
    // static destructors at exit.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A stage window that records what it is told. With a title bar its frame is 28 points taller.
class FakeStageWindow final : public StageWindow {
public:
    static constexpr double kTitleHeight = 28;

    std::string title() const override { return title_; }
    void setTitle(std::string title) override { title_ = std::move(title); }
    Rect frame() const override { return frame_; }
    WindowLevel level() const override { return level_; }
    void setLevel(WindowLevel level) override {
        level_ = level;
        ++levelWrites;
    }
    double opacity() const override { return alpha_; }
    void setOpacity(double alpha) override {
        alpha_ = alpha;
        ++alphaWrites;
    }
    bool hasShadow() const override { return shadow_; }
    void setHasShadow(bool on) override { shadow_ = on; }
    bool isVisible() const override { return visible_; }
    PixelBufferRef imageContents() const override { return contents_; }
    void setImageContents(PixelBufferRef contents) override {
        contents_ = std::move(contents);
        ++contentsWrites;
    }
    Rect imageContentsRect() const override { return contentsRect_; }
    void setImageContentsRect(const Rect& rect) override { contentsRect_ = rect; }
    WindowChrome chrome() const override { return chrome_; }
    // Equal chrome returns before the shadow is touched, so a shadow set through setHasShadow
    // survives a repeated apply. Changed chrome overwrites it.
    void apply(const WindowChrome& chrome) override {
        if (chrome == chrome_) return;
        chrome_ = chrome;
        shadow_ = chrome.shadow && !chrome.clear;
    }
    void applyFraming(const WindowFraming& framing) override { framing_ = framing; }
    void setFrame(const Rect& frame, bool) override {
        frame_ = frame;
        ++frameWrites;
    }
    // Y grows upward: the title bar adds to the height while minY stays. Content (100, 100, 200,
    // 150) gives a frame 178 high with the same bottom edge.
    Rect frameRect(const Rect& c) const override {
        const double t = chrome_.titleBar ? kTitleHeight : 0;
        return Rect(c.minX(), c.minY(), c.width(), c.height() + t);
    }
    // Inverse of frameRect, except that a frame lower than the title bar gives height 0 instead of
    // a negative one.
    Rect contentRect(const Rect& f) const override {
        const double t = chrome_.titleBar ? kTitleHeight : 0;
        return Rect(f.minX(), f.minY(), f.width(), std::max(0.0, f.height() - t));
    }
    // Shares its field with setImageContentsRect, so imageContentsRect reads back whichever of the
    // two was called last.
    void showImageRect(const Rect& r) override { contentsRect_ = layerContentsRect(r); }
    void showOnTop() override {
        visible_ = true;
        ++fronts;
    }
    void hideWindow() override { visible_ = false; }

    WindowFraming framing() const { return framing_; }

    // Every call counts, even one with an unchanged value, so a test can check that the stage
    // itself leaves out repeated writes.
    int levelWrites = 0;
    int alphaWrites = 0;
    int contentsWrites = 0;
    int frameWrites = 0;
    int fronts = 0;

private:
    std::string title_;
    Rect frame_;
    WindowLevel level_ = WindowLevel::floating;
    double alpha_ = 1;
    bool shadow_ = true;
    bool visible_ = false;
    PixelBufferRef contents_;
    Rect contentsRect_{0, 0, 1, 1};
    WindowChrome chrome_;
    WindowFraming framing_;
};

// Keeps the last camera picture and sheet it was given. The sheet flag is separate: setSheet does
// not turn it on.
class FakeDesk final : public StageDesk {
public:
    StageWindowRef makeWindow() override {
        ++made;
        return std::make_shared<FakeStageWindow>();
    }
    void cameraFrame(const PixelBufferRef& surface) override { camera = surface; }
    bool sheetOn() const override { return sheet; }
    void setSheetOn(bool on) override { sheet = on; }
    void setSheet(const Rect& screen, const PixelBufferRef& surface, const Rect& rect) override {
        sheetScreen = screen;
        sheetSurface = surface;
        sheetRect = rect;
    }
    void hideOverlays() override { ++overlaysOut; }

    int made = 0;
    PixelBufferRef camera;
    bool sheet = false;
    Rect sheetScreen;
    PixelBufferRef sheetSurface;
    Rect sheetRect;
    int overlaysOut = 0;
};

// A lag that only records; `flush` and `play` close every leaving window.
class FakeLag final : public StageLag {
public:
    // The window is noted but not shown, so isVisible stays false until something calls showOnTop.
    void show(const StageWindowRef& w, int) override { shows.push_back(w); }
    void leave(const StageWindowRef& w, int) override { leaving.push_back(w); }
    void ask(const StageWindowRef&, double alpha) override { asked.push_back(alpha); }
    // Counts the call and leaves the waiting windows where they are; flush is what closes them
    // here.
    void play(const std::vector<StageWindowRef>&, int, const Close&) override { ++plays; }
    // Hands the leaving windows to close in the order they left, then forgets them. Pending shows
    // are dropped without being shown.
    void flush(const std::vector<StageWindowRef>&, const Close& close) override {
        ++flushes;
        for (const auto& w : leaving) close(w);
        leaving.clear();
        shows.clear();
    }
    int leavingCount() const override { return static_cast<int>(leaving.size()); }
    bool pending() const override { return !shows.empty() || !leaving.empty(); }

    std::vector<StageWindowRef> shows;
    std::vector<StageWindowRef> leaving;
    std::vector<double> asked;
    int plays = 0;
    int flushes = 0;
};

// A picture of the given size filled with one colour.
inline Frame solidFrame(int width, int height, std::uint32_t argb = 0xFF336699) {
    PixelBufferRef buffer = PixelBuffer::create(width, height);
    for (int y = 0; y < height; ++y) {
        // Each row is fetched through row(y) instead of counting on from the first, so padding at
        // the row ends does no harm.
        auto* row = reinterpret_cast<std::uint32_t*>(buffer->row(y));
        for (int x = 0; x < width; ++x) row[x] = argb;
    }
    return Frame(buffer);
}

// Services made of fakes: a 1920 × 1080 screen whose top 25 points are taken by a panel.
inline WindowStage::Services fakeServices(FakeMainQueue& queue, const Clock& clock) {
    WindowStage::Services s;
    s.makeRealWindow = [] { return std::make_shared<FakeStageWindow>(); };
    // With y growing upward, a panel at the top lowers the height of the visible area and leaves
    // its origin alone.
    const ScreenArea screen{Rect(0, 0, 1920, 1080), Rect(0, 0, 1920, 1055)};
    // Captured by value, because these functions are called long after the local is gone.
    s.screens = [screen] { return std::vector<ScreenArea>{screen}; };
    s.mainScreen = [screen] { return std::optional<ScreenArea>(screen); };
    // No optimization item is on by default; a test that needs one replaces this function.
    s.optimization = [](std::string_view) { return false; };
    s.birthBudget = WindowStage::birthBudget(false);
    // Just the addresses are stored, so the queue and the clock must outlive the stage.
    s.mainQueue = &queue;
    s.clock = &clock;
    return s;
}

// The cast is unchecked and holds for windows made by fakeServices or FakeDesk. The reference does
// not keep the window alive.
inline FakeStageWindow& fake(const StageWindowRef& w) { return static_cast<FakeStageWindow&>(*w); }

// The ids of the shown windows that hold a flag (`&WindowStage::Shown::frozen`, `::wide`).
inline std::set<std::int64_t> shownIds(const WindowStage& stage, bool WindowStage::Shown::*flag) {
    std::set<std::int64_t> ids;
    for (const auto& [id, shown] : stage.shown())
        if (shown.*flag) ids.insert(id);
    return ids;
}

// The birth copies held, by window id.
inline std::map<std::int64_t, PixelBufferRef> births(const WindowStage& stage) {
    std::map<std::int64_t, PixelBufferRef> out;
    // Windows without a copy are left out, so contains(id) tells whether a copy is held.
    for (const auto& [id, shown] : stage.shown())
        if (shown.birth) out[id] = shown.birth;
    return out;
}

}  // namespace orvane::testing
