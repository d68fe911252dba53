#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/swarm_settings.h"
#include "app/sources/frame.h"
#include "app/stage/stage_window.h"
#include "core/base/geometry.h"
#include "core/window/cover_mapping.h"

namespace orvane {

// The motion of the stress swarm without its windows: one item per window with its place,
// course, size and pulse phase, the re-birth debt, the title counter and the swarm's clock.
// Every random number comes from `uniform`, in a fixed order (see `randomItem`), so a test
// can hand in its own numbers. Coordinates are screen points, origin bottom-left, y up.
class SwarmMotion {
public:
    struct Vector {
        double dx = 0;
        double dy = 0;
        bool operator==(const Vector&) const = default;
    };

    struct Item {
        // Bottom-left corner of the window frame.
        Point origin;
        // Points per second.
        Vector velocity;
        // Before the size pulse.
        Size baseSize;
        // Radians; offset of the size pulse.
        double phase = 0;

        bool operator==(const Item&) const = default;
    };

    // Where one visible window goes at a step, and the title number of a re-birth.
    struct Placement {
        Rect frame;
        std::optional<std::int64_t> title;

        bool operator==(const Placement&) const = default;
    };

    // One number drawn uniformly between `lo` and `hi` (lo ≤ hi; equal ends give that end).
    using Uniform = std::function<double(double lo, double hi)>;
    // The system's generator: a Mersenne twister seeded from the random device.
    static Uniform systemUniform();

    // "motion#" and the number.
    static std::string title(std::int64_t number);

    explicit SwarmMotion(const Rect& screen, Uniform uniform = systemUniform());

    const std::vector<Item>& items() const { return items_; }
    const Rect& screen() const { return screen_; }
    double time() const { return time_; }
    double churnDebt() const { return churnDebt_; }
    std::int64_t titleCounter() const { return titleCounter_; }

    // Seven draws: width in [90, 420], height factor in [0.55, 1.1], origin x and y so that
    // the size fits on the screen, speed in [40, 260], direction and phase in [0, 2π). On a
    // screen too small for the size the origin ranges shrink to the screen's bottom-left
    // corner instead of turning over, so every draw still lands on the screen.
    Item randomItem();
    // The size at `time`: with `resize` each side pulses by ±25 % and is rounded to whole
    // points (halves away from zero); without it the base size as it is.
    Size size(const Item& item, bool resize) const;
    // Moves one item by `dt` and bounces it off the screen edges. A window larger than the
    // screen is held at the bottom-left edge.
    void advance(Item& item, double dt, bool resize) const;

    // Appends a new random item and gives the title number of its window.
    std::int64_t add();
    // Drops items from the end until at most `count` remain.
    void truncate(std::size_t count);
    void clear() { items_.clear(); }
    // A new screen: every item is drawn anew on it (no title changes).
    void setScreen(const Rect& screen);

    // One display tick: advances the clock, re-births ⌊debt⌋ of the first `visible` items
    // (lowest first; more than visible are dropped, only the fraction is carried), moves them
    // when `move` is on, and gives each one's frame. A negative or zero churn never re-births.
    std::vector<Placement> step(double dt, std::size_t visible, bool move, bool resize,
                                double churnPerSecond);

private:
    Rect screen_;
    Uniform uniform_;
    std::vector<Item> items_;
    double churnDebt_ = 0;
    std::int64_t titleCounter_ = 0;
    double time_ = 0;
};

// The stress swarm: a swarm of stage windows wandering over the stage screen, pulsing in size
// and re-born at a fixed rate, every window showing its own rectangle of the live picture.
// It is on screen exactly when its count is above 0 and moves only while the shell steps it.
// Main thread only.
class Swarm {
public:
    using Settings = SwarmSettings;

    using Item = SwarmMotion::Item;

    // What the swarm uses of the stage; tests put fakes here.
    struct Services {
        // A new hidden real panel.
        std::function<StageWindowRef()> makeRealWindow;
        // The shared desk of layer windows; without one no layer window can be made.
        std::function<std::shared_ptr<StageDesk>()> desk;

        // Real panels and the shared emulated desk.
        static Services standard();
    };

    // The most windows of a kind the swarm shows, whatever its count: the swarm makes its
    // windows at once on the main thread, and more stall it past the watchdog's time-out
    // (a real window costs X server round trips, a layer window its share of the desk).
    static std::int64_t mostWindows(WindowKind kind);

    // Settings at their defaults and no windows yet: windows appear when settings are
    // assigned. The picture is taken as 1920 × 1080 until the first frame arrives.
    explicit Swarm(const Rect& screen);
    Swarm(const Rect& screen, Services services, SwarmMotion::Uniform uniform = SwarmMotion::systemUniform());
    Swarm(const Swarm&) = delete;
    Swarm& operator=(const Swarm&) = delete;

    const Settings& settings() const { return settings_; }
    // Applies the change at once, also when the value is equal.
    void setSettings(const Settings& settings);

    // Advances the swarm one display tick of `dt` seconds.
    void step(double dt);
    // Takes the newest camera picture.
    void show(const Frame& frame);
    // Moves the swarm to another screen rectangle; windows take their places at the next step.
    void setScreen(const Rect& screen);
    // Takes every window off the screen.
    void teardown();

    const std::vector<StageWindowRef>& windows() const { return windows_; }
    const std::vector<Item>& items() const { return motion_.items(); }
    std::size_t visibleCount() const { return visibleCount_; }
    const PixelBufferRef& surface() const { return surface_; }
    bool surfaceChanged() const { return surfaceChanged_; }
    const CoverMapping& mapping() const { return mapping_; }
    double churnDebt() const { return motion_.churnDebt(); }
    std::int64_t titleCounter() const { return motion_.titleCounter(); }
    double time() const { return motion_.time(); }
    bool warnedNoSurface() const { return warnedNoSurface_; }

private:
    void apply(const Settings& old);
    [[nodiscard]] StageWindowRef makeWindow();
    // The desk of layer windows, made on first need when `create` is set.
    std::shared_ptr<StageDesk> desk(bool create);

    Services services_;
    std::shared_ptr<StageDesk> desk_;
    Settings settings_;
    std::vector<StageWindowRef> windows_;
    SwarmMotion motion_;
    std::size_t visibleCount_ = 0;
    PixelBufferRef surface_;
    bool surfaceChanged_ = false;
    CoverMapping mapping_;
    bool warnedNoSurface_ = false;
};

}  // namespace orvane
