/*
 * Shows lifecycle windows as stage windows drawn from a pool, and keeps their picture, place and
 * opacity in step with the lifecycle. show() files the pictures of a delivery and raises
 * surfaceChanged_; refresh() then hands them to unfrozen windows, sets quantised opacities and
 * lowers the flag. present() places a pooled window and maps its part of the picture, and remove()
 * returns it through close(), directly or by way of the lag. Whatever empties the pool must flush
 * the lag first, or windows still leaving would come back to it.
 */
#include "app/stage/window_stage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "app/stage/stage_config.h"
#include "app/stage/emulated_desk.h"
#include "app/stage/fragment_window.h"
#include "app/stage/layer_lag.h"
#include "platform/layers/layer_tree.h"
#include "core/base/format.h"
#include "platform/clock/clock.h"
#include "platform/dispatch/main_queue.h"
#include "platform/log/log.h"
#include "platform/log/machine.h"

namespace orvane {

namespace {

// Stands in for the picture size until the first frame with a pixel buffer brings its own.
constexpr Size kInitialPictureSize{1920, 1080};
constexpr int kWarmUpLimit = 12;
// Spreads the making of windows over ticks: after a warm-up of 12 from empty, a target of 150
// takes (150 - 12) / 6 = 23 more ticks.
constexpr int kTickLimit = 6;

}  // namespace

std::vector<ScreenArea> ScreenArea::all() {
    std::vector<ScreenArea> out;
    for (const ScreenInfo& s : Screens::shared().list()) out.push_back(of(s));
    return out;
}

std::optional<ScreenArea> ScreenArea::mainScreen() {
    if (auto s = Screens::shared().mainScreen()) return of(*s);
    return std::nullopt;
}

// Leaves mainQueue and clock null; the constructor fills them with the process's own.
WindowStage::Services WindowStage::Services::standard() {
    Services s;
    s.makeRealWindow = [] { return std::make_shared<FragmentWindow>(); };
    s.desk = [] { return std::static_pointer_cast<StageDesk>(EmulatedDesk::shared()); };
    s.lag = std::make_shared<LayerLag>();
    s.screens = [] { return ScreenArea::all(); };
    s.mainScreen = [] { return ScreenArea::mainScreen(); };
    s.optimization = [](std::string_view) { return false; };
    s.fadeSteps = fadeStepsOverride();
    s.birthBudget = WindowStage::birthBudget();
    return s;
}

std::optional<double> WindowStage::fadeStepsOverride(const char* variable) {
    if (variable == nullptr) return std::nullopt;
    const std::optional<double> v = parseDecimal(variable);
    // An endless or undefined count would make every alpha undefined.
    if (!v || !std::isfinite(*v)) return std::nullopt;
    // Fewer than two steps would leave no level between hidden and opaque, so a parsed 1 becomes
    // 2.
    return std::max(*v, 2.0);
}

std::optional<double> WindowStage::fadeStepsOverride() { return StageConfig::current().fadeSteps; }

std::size_t WindowStage::birthBudget(bool weakMachine) {
    constexpr std::size_t mebibyte = 1024 * 1024;
    return (weakMachine ? 96 : 256) * mebibyte;
}

std::size_t WindowStage::birthBudget() {
    // Worked out at the first call and kept for the life of the process.
    static const std::size_t budget = birthBudget(Machine::shared().isWeak);
    return budget;
}

WindowStage::WindowStage(const Rect& screen, WindowKind kind)
    : WindowStage(screen, kind, Services::standard()) {}

// mapping_ reads settings_.fit here, which works because settings_ is declared before it and so is
// already built.
WindowStage::WindowStage(const Rect& screen, WindowKind kind, Services services)
    : services_(std::move(services)), mapping_(screen, kInitialPictureSize, settings_.fit), kind_(kind) {
    // Empty services get harmless defaults, so the rest of the class calls these five without
    // checking. makeRealWindow, desk and lag may stay unset and are tested at each use.
    if (!services_.screens) services_.screens = [] { return std::vector<ScreenArea>{}; };
    if (!services_.mainScreen) services_.mainScreen = [] { return std::optional<ScreenArea>{}; };
    if (!services_.optimization) services_.optimization = [](std::string_view) { return false; };
    if (services_.mainQueue == nullptr) services_.mainQueue = &MainQueue::shared();
    if (services_.clock == nullptr) services_.clock = &systemClock();
}

void WindowStage::setSettings(Settings settings) {
    settings_ = std::move(settings);
    // The mapping keeps its own copy of the fit, so it has to be passed on; the other settings are
    // read from settings_ when needed.
    mapping_.fit = settings_.fit;
}

WindowStage::~WindowStage() {
    // Copies still waiting are of no use any more.
    snapshotQueue_.stop(SerialQueue::StopMode::drop);
}

double WindowStage::fadeSteps() const {
    // An override wins over the optimisation rule.
    if (services_.fadeSteps) return *services_.fadeSteps;
    return services_.optimization("fade12") ? 12 : 20;
}

int WindowStage::poolCap() const { return services_.optimization("pool60") ? 60 : 150; }

// Pool and kind

StageDesk* WindowStage::desk(bool create) {
    // Callers that only want to hide or switch something off pass false, so no desk is made just
    // for that. The result is null when there is no desk.
    if (!desk_ && create && services_.desk) desk_ = services_.desk();
    return desk_.get();
}

StageWindowRef WindowStage::makeWindow() {
    if (kind_ == WindowKind::layers) {
        StageDesk* d = desk(true);
        return d ? d->makeWindow() : nullptr;
    }
    return services_.makeRealWindow ? services_.makeRealWindow() : nullptr;
}

// Makes at most `limit` windows, and stops early once pooled and shown windows together reach
// warmTarget_ or a window can't be made. Windows still leaving through the lag are not counted.
void WindowStage::topUp(int limit) {
    for (int i = 0; i < limit; ++i) {
        if (static_cast<int>(pool_.size() + shown_.size()) >= warmTarget_) return;
        StageWindowRef window = makeWindow();
        if (window == nullptr) return;
        pool_.push_back(std::move(window));
    }
}

void WindowStage::warmUp(int windows) {
    // A negative count is taken as zero, which trims the whole pool.
    const int n = std::max(windows, 0);
    warmTarget_ = std::min(n, poolCap());
    topUp(kWarmUpLimit);
    // The trim compares with the count asked for, not the capped target.
    const long excess = static_cast<long>(pool_.size() + shown_.size()) - n;
    // Only pooled windows are dropped, never shown ones. With 10 asked for, 8 pooled and 6 shown,
    // the excess is 4 and the pool shrinks to 4.
    const long drop = std::min<long>(excess, static_cast<long>(pool_.size()));
    if (drop >= 1) pool_.erase(pool_.end() - drop, pool_.end());
}

void WindowStage::renewPool() {
    // The ids are copied first because remove() erases from shown_, which would break a loop
    // running over it.
    std::vector<std::int64_t> ids;
    for (const auto& [id, window] : shown_) ids.push_back(id);
    remove(ids);
    flushLag();
    for (const StageWindowRef& window : pool_) window->hideWindow();
    // warmTarget_ is kept, so the following refresh() calls fill the pool with new windows.
    pool_.clear();
}

void WindowStage::setKind(WindowKind kind) {
    if (kind == kind_) return;
    std::vector<std::int64_t> ids;
    for (const auto& [id, window] : shown_) ids.push_back(id);
    remove(ids);
    // Windows that remove() gave to the lag come back to the pool here, so they are hidden and
    // cleared below with the rest. Otherwise they would return later as windows of the old kind.
    flushLag();
    for (const StageWindowRef& window : pool_) window->hideWindow();
    pool_.clear();
    if (kind == WindowKind::real)
        if (StageDesk* d = desk(false)) d->hideOverlays();
    // Changed only now, since remove() asks lagged(), which must still see the old kind;
    // updateSheet() needs the new one.
    kind_ = kind;
    updateSheet();
}

void WindowStage::setTiming(LayerTiming timing) {
    timing_ = timing;
    if (timing == LayerTiming::exact) flushLag();
}

void WindowStage::teardown() {
    // Leaving windows are no longer in shown_, so the loop below would miss them; the flush closes
    // them first.
    flushLag();
    for (const auto& [id, shown] : shown_) shown.window->hideWindow();
    if (kind_ == WindowKind::layers)
        if (StageDesk* d = desk(false)) d->hideOverlays();
}

std::vector<StageWindowRef> WindowStage::shownWindows() const {
    std::vector<StageWindowRef> windows;
    windows.reserve(shown_.size());
    for (const auto& [id, shown] : shown_) windows.push_back(shown.window);
    return windows;
}

// Settles what waits in the lag; windows that were leaving return to the pool through close().
void WindowStage::flushLag() {
    if (!services_.lag) return;
    services_.lag->flush(shownWindows(), [this](const StageWindowRef& w) { close(w); });
}

void WindowStage::close(const StageWindowRef& window) {
    window->hideWindow();
    // Clears picture and framing so that a pooled window doesn't hold on to a pixel buffer.
    // Opacity is left as it was, and present() resets it.
    window->setImageContents(nullptr);
    window->applyFraming(WindowFraming::none());
    pool_.push_back(window);
}

bool WindowStage::lagged() const {
    return kind_ == WindowKind::layers && timing_ == LayerTiming::likeReal && services_.lag != nullptr;
}

int WindowStage::laggedCount() const {
    // Leaving windows count too, although they are already out of shown_.
    const int leaving = services_.lag ? services_.lag->leavingCount() : 0;
    return static_cast<int>(shown_.size()) + leaving;
}

// Pictures of a delivery

void WindowStage::setWide(const std::map<EffectKind, Frame>& frames) {
    // Doesn't raise surfaceChanged_, so windows already shown take up new wide pictures only in
    // the refresh() after a later show().
    wideFrames_ = frames;
    wideSurfaces_.clear();
    for (const auto& [kind, f] : frames)
        if (f.pixelBuffer) wideSurfaces_[kind] = f.pixelBuffer;
}

void WindowStage::show(const Frame& frame, const std::map<EffectKind, Frame>& effects) {
    effectFrames_ = effects;
    effectSurfaces_.clear();
    for (const auto& [kind, f] : effects)
        if (f.pixelBuffer) effectSurfaces_[kind] = f.pixelBuffer;
    showOriginal(frame);
}

void WindowStage::showOriginal(const Frame& frame) {
    // A frame without a buffer leaves the previous picture and picture size in place. The warning
    // flag is set only when the log is on, so the one warning isn't used up unseen.
    if (!frame.pixelBuffer) {
        if (!warnedNoSurface_ && Log::enabled()) {
            warnedNoSurface_ = true;
            Log::print("warning: frame has no IOSurface; windows will stay black");
        }
        return;
    }
    surface_ = frame.pixelBuffer;
    frame_ = frame;
    surfaceChanged_ = true;
    if (kind_ == WindowKind::layers)
        if (StageDesk* d = desk(true)) d->cameraFrame(surface_);
    const Size size{double(frame.width()), double(frame.height())};
    if (mapping_.imageSize != size) mapping_.imageSize = size;
}

// Falls back step by step: the effect's wide picture if the window is wide, then its normal
// output, then the original picture. An effect that delivered nothing therefore shows the
// original.
PixelBufferRef WindowStage::surface(const Shown& shown) const {
    if (shown.effect) {
        if (shown.wide)
            if (auto wide = wideSurfaces_.find(*shown.effect); wide != wideSurfaces_.end())
                return wide->second;
        if (auto out = effectSurfaces_.find(*shown.effect); out != effectSurfaces_.end()) return out->second;
    }
    return surface_;
}

// Same order of fallbacks as surface(), but gives the whole frame, which captureBirth() takes.
std::optional<Frame> WindowStage::frame(const Shown& shown) const {
    if (shown.effect) {
        if (shown.wide)
            if (auto wide = wideFrames_.find(*shown.effect); wide != wideFrames_.end()) return wide->second;
        if (auto out = effectFrames_.find(*shown.effect); out != effectFrames_.end()) return out->second;
    }
    return frame_;
}

bool WindowStage::stretchesWide(WindowLifecycle::Kind kind) const {
    const Settings& s = settings_;
    return s.widePatterns && s.stretch > 0 && s.stretchStyle == WindowGeometry::StretchStyle::wide &&
           s.stretchKinds.contains(kind);
}

std::optional<WindowStage::Content> WindowStage::content(std::int64_t id) const {
    const auto it = shown_.find(id);
    // None here means the id isn't shown; a Content with no effect means it shows the original
    // picture.
    if (it == shown_.end()) return std::nullopt;
    return Content{it->second.effect};
}

// Presentation and per-tick work

Rect WindowStage::map(Shown& shown, const WindowLifecycle::Window& w) {
    StageWindow& window = *shown.window;
    // Starts from the frame the window really has, not the one asked for, so the picture matches
    // its place on screen.
    const Rect content = window.contentRect(window.frame());
    shown.contentRect = content;
    // The focus follows any shift of the window from where the lifecycle put it.
    const Rect focus = w.focus.offsetBy(content.minX() - w.rect.minX(), content.minY() - w.rect.minY());
    // Kinds outside stretchKinds get a stretch of 0.
    const double s = settings_.stretchKinds.contains(w.kind) ? settings_.stretch : 0;
    const Rect picture = WindowGeometry::pictureRect(content, focus, s, settings_.stretchStyle);
    const Rect image = mapping_.imageRect(picture);
    shown.imageRect = image;
    window.showImageRect(image);
    return image;
}

void WindowStage::present(const WindowLifecycle::Window& w, std::optional<EffectKind> effect) {
    StageWindowRef window;
    if (!pool_.empty()) {
        window = pool_.back();
        pool_.pop_back();
    } else {
        window = makeWindow();
    }
    if (window == nullptr) return;
    // The chrome goes on before frameRect() is asked below, because the title bar changes the
    // frame around a given content rectangle.
    window->apply(chrome_);
    // Presenting a shown id again keeps its freeze and birth copy.
    Shown& shown = shown_[w.id];
    shown.window = window;
    shown.effect = effect;
    // Decided once per presentation; a later change of settings doesn't alter a window already
    // shown.
    shown.wide = stretchesWide(w.kind);
    shown.contentRect = w.rect;
    window->setTitle(w.title(settings_.titleStyle));

    WindowLevel level = WindowLevel{4};
    if (w.kind == WindowLifecycle::Kind::face)
        level = WindowLevel::floating;
    else if (w.kind == WindowLifecycle::Kind::motion)
        level = settings_.motionOverFace ? WindowLevel{4} : WindowLevel::floating;
    if (window->level() != level) window->setLevel(level);
    // A pooled window may still carry the low opacity of its last fade.
    window->setOpacity(1);

    Rect f = window->frameRect(w.rect);
    // Keep the title bar below the top of the usable area, never below the screen's bottom.
    std::optional<ScreenArea> screen;
    // The first screen that touches the frame wins, even if another holds more of it.
    for (const ScreenArea& s : services_.screens())
        if (s.frame.intersects(f)) {
            screen = s;
            break;
        }
    if (!screen) screen = services_.mainScreen();
    // The y axis points up, so maxY is the top edge. With the usable top at 1050, a 400-point
    // window reaching 1070 moves to y 650. One 1100 points high would land at -50 and is held at
    // the screen's bottom, 0.
    if (screen && screen->visibleFrame.maxY() < f.maxY())
        f.origin.y = std::max(screen->frame.minY(), screen->visibleFrame.maxY() - f.height());
    window->setFrame(f, false);

    {
        LayerTransaction transaction;
        map(shown, w);
        window->setImageContents(surface(shown));
        window->applyFraming(settings_.framing ? settings_.framing(effect) : WindowFraming::none());
    }
    // The window is already in shown_, so laggedCount() includes it.
    if (lagged())
        services_.lag->show(window, laggedCount());
    else
        window->showOnTop();
    // If the window ended up on another frame than asked, its picture is mapped again from there.
    // This comes before the birth copy, which uses imageRect.
    if (window->frame() != f) {
        LayerTransaction transaction;
        map(shown, w);
    }
    if (settings_.capturesEcho)
        if (const std::optional<Frame> picture = frame(shown)) captureBirth(w.id, *picture, shown.imageRect);
}

void WindowStage::refresh(std::span<const WindowLifecycle::Window> windows) {
    topUp(kTickLimit);
    {
        LayerTransaction transaction;
        const double steps = fadeSteps();
        const bool direct = kind_ == WindowKind::real || timing_ == LayerTiming::exact || !services_.lag;
        for (const WindowLifecycle::Window& w : windows) {
            const auto it = shown_.find(w.id);
            if (it == shown_.end()) continue;
            StageWindow& window = *it->second.window;
            // Frozen windows are skipped so that they keep their still picture.
            if (surfaceChanged_ && !it->second.frozen) window.setImageContents(surface(it->second));
            const auto flight = flightAlpha_.find(&window);
            const double factor = flight != flightAlpha_.end() ? flight->second : 1.0;
            // Rounds up to whole steps, so a window that isn't fully faded keeps at least one
            // step. With 20 steps, alpha 0.33 and no flight, 6.6 becomes 7 and the opacity 0.35.
            const double alpha = std::ceil(w.alpha * factor * steps) / steps;
            if (direct) {
                if (window.opacity() != alpha) window.setOpacity(alpha);
            } else {
                services_.lag->ask(it->second.window, alpha);
            }
        }
        // Runs after the loop, so this tick's ask() calls are already in. Pending work is played
        // even when the stage is no longer lagged, so nothing is left waiting.
        if (services_.lag && (lagged() || services_.lag->pending()))
            services_.lag->play(shownWindows(), laggedCount(), [this](const StageWindowRef& w) { close(w); });
        StageDesk* sheetDesk =
            kind_ == WindowKind::layers && chrome_.clear && surfaceChanged_ ? desk(true) : nullptr;
        if (sheetDesk != nullptr) {
            PixelBufferRef sheet;
            // The effect of the oldest window that shows one.
            const auto withEffect = std::find_if(shown_.begin(), shown_.end(), [](const auto& entry) {
                return entry.second.effect.has_value();
            });
            if (withEffect != shown_.end())
                if (auto it = effectSurfaces_.find(*withEffect->second.effect); it != effectSurfaces_.end())
                    sheet = it->second;
            if (!sheet && !effectSurfaces_.empty()) sheet = effectSurfaces_.begin()->second;
            if (!sheet) sheet = surface_;
            if (sheetDesk->sheetOn())
                sheetDesk->setSheet(mapping_.screen, sheet,
                                    layerContentsRect(mapping_.imageRect(mapping_.screen)));
        }
    }
    surfaceChanged_ = false;
}

void WindowStage::remove(std::span<const std::int64_t> ids) {
    for (const std::int64_t id : ids) {
        const auto it = shown_.find(id);
        if (it == shown_.end()) continue;
        dropBirth(it->second);
        // Takes the window out before its entry is erased, as the lag or the pool still needs it.
        StageWindowRef window = std::move(it->second.window);
        shown_.erase(it);
        // No fade-out here: lifecycle windows have faded before they are removed.
        if (lagged())
            services_.lag->leave(window, laggedCount());
        else
            close(window);
    }
}

// Chrome and sheet

void WindowStage::setChrome(const WindowChrome& chrome) {
    if (chrome == chrome_) return;
    chrome_ = chrome;
    updateSheet();
    for (const StageWindowRef& window : pool_) window->apply(chrome);
    for (const auto& [id, shown] : shown_) {
        StageWindow& window = *shown.window;
        // Read before apply() replaces the chrome; afterwards the change could not be detected.
        const bool titled = window.chrome().titleBar;
        window.apply(chrome);
        // The picture stays where it was when the title bar comes or goes.
        if (titled != chrome.titleBar) window.setFrame(window.frameRect(shown.contentRect), false);
    }
}

void WindowStage::updateSheet() {
    // Depends on both the kind and the chrome, so setKind() and setChrome() each call this after
    // storing the new value.
    const bool on = kind_ == WindowKind::layers && chrome_.clear;
    // A desk not made yet has its sheet off already.
    StageDesk* d = desk(on);
    if (d != nullptr && d->sheetOn() != on) d->setSheetOn(on);
}

}  // namespace orvane
