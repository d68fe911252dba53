#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "app/model/effect_kind.h"
#include "platform/screens/screens.h"
#include "app/sources/frame.h"
#include "app/stage/layer_timing.h"
#include "app/stage/stage_window.h"
#include "core/base/geometry.h"
#include "core/window/cover_mapping.h"
#include "core/window/window_geometry.h"
#include "core/window/window_lifecycle.h"
#include "platform/dispatch/serial_queue.h"

namespace orvane {

class Clock;
class MainQueue;

// A screen as the stage needs it, in model points: its whole frame and the part not taken by
// panels and docks.
struct ScreenArea {
    Rect frame;
    Rect visibleFrame;
    bool operator==(const ScreenArea&) const = default;

    static ScreenArea of(const ScreenInfo& screen) { return {screen.frame, screen.visibleFrame}; }
    // The process's screens, the primary first.
    static std::vector<ScreenArea> all();
    // The main screen, or none.
    static std::optional<ScreenArea> mainScreen();
};

// Puts the live windows of the window lifecycle on one screen: one stage window per lifecycle
// window, each showing its own rectangle of the current picture (the camera picture or the
// effect dealt to it), faded in quantised steps every display tick, taken from and returned
// to a pool of hidden windows. Also freezes covered windows on a still picture (the picture
// of their birth where one was taken), and maps its windows to another screen.
//
// Main thread only, apart from the birth copies on "orvane.snapshots"; nothing here waits for
// another queue.
class WindowStage {
public:
    // What a shown window displays: an effect's output, or the original picture (none).
    struct Content {
        std::optional<EffectKind> effect;
        bool operator==(const Content&) const = default;
    };

    // What the stage keeps of a shown window.
    struct Shown {
        StageWindowRef window;
        // The effect it shows; none shows the original picture.
        std::optional<EffectKind> effect;
        // Shows the effect's wide picture where there is one.
        bool wide = false;
        // Where its picture goes on screen, and the part of the picture it shows.
        Rect contentRect;
        Rect imageRect;
        // Holds a still picture instead of the live one.
        bool frozen = false;
        // A copy of its picture at birth, until it freezes, leaves or is evicted.
        PixelBufferRef birth;
    };

    // What the owner chooses of how windows look and what they show.
    struct Settings {
        // Windows that stretch wide show an effect's wide picture.
        bool widePatterns = true;
        // Take a copy of each window's picture at birth, to freeze on later.
        bool capturesEcho = true;
        bool motionOverFace = true;
        // How far pictures of `stretchKinds` windows stretch, and how.
        double stretch = 0;
        std::set<WindowLifecycle::Kind> stretchKinds;
        WindowGeometry::StretchStyle stretchStyle = WindowGeometry::StretchStyle::wide;
        // The framing of a window showing an effect; none when empty.
        std::function<WindowFraming(std::optional<EffectKind>)> framing;
        WindowLifecycle::TitleStyle titleStyle = WindowLifecycle::TitleStyle::brand;
        CoverMapping::Fit fit = CoverMapping::Fit::fill;
    };

    // A window's frame before and after a move of the stage, for the flight.
    struct Flight {
        StageWindowRef window;
        Rect from;
        Rect to;
    };

    // What the stage uses of its surroundings; tests put fakes here.
    struct Services {
        // A new hidden real panel.
        std::function<StageWindowRef()> makeRealWindow;
        // The desk of layer windows, asked for when first needed; without one no layer
        // window can be made.
        std::function<std::shared_ptr<StageDesk>()> desk;
        // The show and hide lag of layer windows; without one layer windows take every
        // change at once.
        std::shared_ptr<StageLag> lag;
        // The screens, the one with the menu bar first, and the main screen.
        std::function<std::vector<ScreenArea>()> screens;
        std::function<std::optional<ScreenArea>()> mainScreen;
        // Whether an optimisation item ("pool60", "fade12") is in effect: the switches are
        // enabled and hold it.
        std::function<bool(std::string_view item)> optimization;
        // The fade step count that overrides the optimisation rule.
        std::optional<double> fadeSteps;
        // Bytes the birth snapshots may hold together.
        std::size_t birthBudget = 0;
        // Where birth copies are filed (the main queue) and how freezing is timed.
        MainQueue* mainQueue = nullptr;
        const Clock* clock = nullptr;

        // Real panels, the shared emulated desk, a new layer lag, the Qt screens, the process's
        // main queue and clock, no optimisation, ORVANE_FADE_STEPS and this machine's budget.
        static Services standard();
    };

    // ORVANE_FADE_STEPS as a number raised to at least 2, read once; none when absent or not
    // a finite number.
    static std::optional<double> fadeStepsOverride();
    static std::optional<double> fadeStepsOverride(const char* variable);
    // 96 MiB on a weak machine, else 256 MiB.
    static std::size_t birthBudget();
    static std::size_t birthBudget(bool weakMachine);
    // The linear map of a rectangle between two screen frames, rounded outward to whole
    // points. A side of no size in `from` maps by moving only.
    static Rect map(const Rect& r, const Rect& from, const Rect& to);

    WindowStage(const Rect& screen, WindowKind kind);
    WindowStage(const Rect& screen, WindowKind kind, Services services);
    ~WindowStage();
    WindowStage(const WindowStage&) = delete;
    WindowStage& operator=(const WindowStage&) = delete;

    // Pool and kind.
    void warmUp(int windows);
    void renewPool();
    void setKind(WindowKind kind);
    WindowKind kind() const { return kind_; }
    LayerTiming timing() const { return timing_; }
    // A change to `exact` shows, fades and closes at once what waits in the lag.
    void setTiming(LayerTiming timing);
    void teardown();

    // Pictures of a delivery.
    void setWide(const std::map<EffectKind, Frame>& frames);
    void show(const Frame& frame, const std::map<EffectKind, Frame>& effects);
    std::optional<Content> content(std::int64_t id) const;

    // Presentation and per-tick work.
    void present(const WindowLifecycle::Window& window, std::optional<EffectKind> effect);
    void refresh(std::span<const WindowLifecycle::Window> windows);
    void remove(std::span<const std::int64_t> ids);

    // Freezes, birth snapshots and relocation.
    void freeze(std::span<const std::int64_t> ids);
    std::vector<Flight> relocate(const Rect& screen);

    // Chrome of every window; a change restyles the pool and the shown windows.
    const WindowChrome& chrome() const { return chrome_; }
    void setChrome(const WindowChrome& chrome);

    // The fade step count and pool cap in force.
    double fadeSteps() const;
    int poolCap() const;

    // Owner settings; they take effect from the next presentation or tick.
    const Settings& settings() const { return settings_; }
    void setSettings(Settings settings);
    // The screen and picture size the stage keeps, and the settings' fit.
    const CoverMapping& mapping() const { return mapping_; }

    // Opacity factor of windows during a stage flight, by window.
    const std::map<const StageWindow*, double>& flightAlpha() const { return flightAlpha_; }
    void setFlightAlpha(const StageWindow* window, double factor) { flightAlpha_[window] = factor; }
    void clearFlightAlpha(const StageWindow* window) { flightAlpha_.erase(window); }

    // State, for the report and for tests.
    const std::vector<StageWindowRef>& pool() const { return pool_; }
    // The shown windows by lifecycle id.
    const std::map<std::int64_t, Shown>& shown() const { return shown_; }
    std::size_t birthBytes() const { return birthBytes_; }
    double freezeSeconds() const { return freezeSeconds_; }
    int warmTarget() const { return warmTarget_; }
    const PixelBufferRef& surface() const { return surface_; }
    const std::optional<Frame>& frame() const { return frame_; }
    const std::map<EffectKind, PixelBufferRef>& effectSurfaces() const { return effectSurfaces_; }
    const std::map<EffectKind, PixelBufferRef>& wideSurfaces() const { return wideSurfaces_; }
    bool surfaceChanged() const { return surfaceChanged_; }
    const Services& services() const { return services_; }

private:
    [[nodiscard]] StageWindowRef makeWindow();
    // The desk, made on first need when `create`; null without one.
    StageDesk* desk(bool create);
    void topUp(int limit);
    void flushLag();
    void close(const StageWindowRef& window);
    bool lagged() const;
    int laggedCount() const;
    std::vector<StageWindowRef> shownWindows() const;
    void showOriginal(const Frame& frame);
    PixelBufferRef surface(const Shown& shown) const;
    std::optional<Frame> frame(const Shown& shown) const;
    bool stretchesWide(WindowLifecycle::Kind kind) const;
    Rect map(Shown& shown, const WindowLifecycle::Window& lifecycleWindow);
    void updateSheet();
    void captureBirth(std::int64_t id, const Frame& frame, const Rect& rect);
    void fileBirth(std::int64_t id, PixelBufferRef copy);
    void dropBirth(Shown& shown);

    Services services_;
    Settings settings_;
    CoverMapping mapping_;
    std::map<const StageWindow*, double> flightAlpha_;
    std::shared_ptr<StageDesk> desk_;
    std::vector<StageWindowRef> pool_;
    std::map<std::int64_t, Shown> shown_;
    WindowKind kind_;
    PixelBufferRef surface_;
    std::optional<Frame> frame_;
    std::map<EffectKind, Frame> effectFrames_;
    std::map<EffectKind, PixelBufferRef> effectSurfaces_;
    std::map<EffectKind, Frame> wideFrames_;
    std::map<EffectKind, PixelBufferRef> wideSurfaces_;
    bool surfaceChanged_ = false;
    std::size_t birthBytes_ = 0;
    WindowChrome chrome_;
    double freezeSeconds_ = 0;
    bool warnedNoSurface_ = false;
    LayerTiming timing_ = LayerTiming::exact;
    int warmTarget_ = 0;
    // Birth copies hold this weakly: a copy that arrives after the stage is gone is dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Last, so its thread ends (running what is queued) before the rest goes.
    SerialQueue snapshotQueue_{"orvane.snapshots", SerialQueue::AtQuit::close};
};

}  // namespace orvane
