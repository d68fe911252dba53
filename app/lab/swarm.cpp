/*
 * Fills a screen with many moving windows, split into a part that only computes and a part that
 * drives windows. `SwarmMotion` holds positions, speeds and running numbers and turns a time step
 * into a list of frames; `Swarm` owns the windows and carries that list out. Windows and motion
 * items pair by index, so they are added and cut together. Settings change the number and kind of
 * windows at once, while a camera frame is stored and reaches the windows already on screen at the
 * next `step`.
 */
#include "app/lab/swarm.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "app/stage/emulated_desk.h"
#include "app/stage/fragment_window.h"
#include "platform/layers/layer_tree.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
// Gives the mapping a picture size until the first frame brings its own.
const Size kInitialPictureSize{1920, 1080};
// Measured under Xvfb on a loaded eight-core machine: making, showing and first drawing these
// at once holds the main thread for one to two seconds, inside the stress watchdog's 3 s; half
// again as many real windows ran into it.
constexpr std::int64_t kMostLayerWindows = 1000;
constexpr std::int64_t kMostRealWindows = 100;

}  // namespace

// ---- SwarmMotion

SwarmMotion::Uniform SwarmMotion::systemUniform() {
    auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
    return [engine](double lo, double hi) {
        if (!(lo < hi)) return lo;
        return std::uniform_real_distribution<double>(lo, hi)(*engine);
    };
}

std::string SwarmMotion::title(std::int64_t number) { return "motion#" + std::to_string(number); }

SwarmMotion::SwarmMotion(const Rect& screen, Uniform uniform)
    : screen_(screen), uniform_(uniform ? std::move(uniform) : systemUniform()) {}

SwarmMotion::Item SwarmMotion::randomItem() {
    const double minX = screen_.minX(), maxX = screen_.maxX();
    const double minY = screen_.minY(), maxY = screen_.maxY();
    Item item;
    const double width = uniform_(90, 420);
    const double height = width * uniform_(0.55, 1.1);
    item.baseSize = {width, height};
    // For a window wider than the screen the upper bound falls back to minX, so the range is empty
    // rather than inverted.
    item.origin.x = uniform_(minX, std::max(minX, maxX - width));
    item.origin.y = uniform_(minY, std::max(minY, maxY - height));
    const double speed = uniform_(40, 260);
    const double direction = uniform_(0, kTwoPi);
    item.velocity = {std::cos(direction) * speed, std::sin(direction) * speed};
    item.phase = uniform_(0, kTwoPi);
    return item;
}

Size SwarmMotion::size(const Item& item, bool resize) const {
    if (!resize) return item.baseSize;
    // Swings between 0.75 and 1.25 of the base size once in π seconds; 200 × 120 peaks at 250 ×
    // 150. Working from the base each time keeps rounding from adding up.
    const double pulse = 1 + 0.25 * std::sin(item.phase + 2 * time_);
    return {std::round(item.baseSize.width * pulse), std::round(item.baseSize.height * pulse)};
}

void SwarmMotion::advance(Item& item, double dt, bool resize) const {
    const Size s = size(item, resize);
    const double minX = screen_.minX(), maxX = screen_.maxX();
    const double minY = screen_.minY(), maxY = screen_.maxY();
    item.origin.x += item.velocity.dx * dt;
    item.origin.y += item.velocity.dy * dt;
    // The lower edge wins over the upper one, so a window wider or taller than the screen
    // stays at its bottom-left instead of leaving it.
    if (item.origin.x < minX || item.origin.x + s.width > maxX) {
        // On a screen from 0 to 1000, a 200-wide window at 790 moving 100 a second reaches 810
        // after 0.2 s; it is put back to 800 and its speed becomes -100.
        item.velocity.dx = -item.velocity.dx;
        item.origin.x = std::max(minX, std::min(maxX - s.width, item.origin.x));
    }
    if (item.origin.y < minY || item.origin.y + s.height > maxY) {
        item.velocity.dy = -item.velocity.dy;
        item.origin.y = std::max(minY, std::min(maxY - s.height, item.origin.y));
    }
}

std::int64_t SwarmMotion::add() {
    ++titleCounter_;
    items_.push_back(randomItem());
    return titleCounter_;
}

void SwarmMotion::truncate(std::size_t count) {
    if (items_.size() > count) items_.resize(count);
}

void SwarmMotion::setScreen(const Rect& screen) {
    screen_ = screen;
    // Positions on the old screen may lie outside the new one, so each item is drawn afresh; the
    // titles stay.
    for (Item& item : items_) item = randomItem();
}

std::vector<SwarmMotion::Placement> SwarmMotion::step(double dt, std::size_t visible, bool move, bool resize,
                                                      double churnPerSecond) {
    time_ += dt;
    // Fractions carry over between steps: 0.1 s at 25 a second owes 2.5, so two windows are reborn
    // now and the 0.5 left makes it three next time.
    const double debt = churnDebt_ + dt * churnPerSecond;
    // Kept as a real: an endless or undefined debt must not reach an integer conversion.
    double rebirths = std::trunc(debt);
    churnDebt_ = debt - rebirths;
    // An infinite debt minus itself is NaN, which would stick in the sum and stop rebirths for
    // good.
    if (!std::isfinite(churnDebt_)) churnDebt_ = 0;

    const std::size_t n = std::min(visible, items_.size());
    std::vector<Placement> placements;
    placements.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        Placement p;
        // Rebirths fall on the lowest indexes, and those beyond the visible count are dropped.
        // Only a reborn item gets a title, which tells `Swarm::step` to rename the window.
        if (rebirths > 0) {
            items_[i] = randomItem();
            p.title = ++titleCounter_;
            rebirths -= 1;
        }
        if (move) advance(items_[i], dt, resize);
        p.frame = Rect(items_[i].origin, size(items_[i], resize));
        placements.push_back(p);
    }
    return placements;
}

// ---- Swarm

Swarm::Services Swarm::Services::standard() {
    Services s;
    s.makeRealWindow = [] { return std::make_shared<FragmentWindow>(); };
    s.desk = [] { return std::static_pointer_cast<StageDesk>(EmulatedDesk::shared()); };
    return s;
}

Swarm::Swarm(const Rect& screen) : Swarm(screen, Services::standard()) {}

Swarm::Swarm(const Rect& screen, Services services, SwarmMotion::Uniform uniform)
    : services_(std::move(services)),
      motion_(screen, std::move(uniform)),
      mapping_(screen, kInitialPictureSize, CoverMapping::Fit::fill) {}

void Swarm::setSettings(const Settings& settings) {
    const Settings old = settings_;
    settings_ = settings;
    apply(old);
}

std::shared_ptr<StageDesk> Swarm::desk(bool create) {
    if (!desk_ && create && services_.desk) desk_ = services_.desk();
    return desk_;
}

StageWindowRef Swarm::makeWindow() {
    if (settings_.windowKind == WindowKind::layers) {
        const std::shared_ptr<StageDesk> d = desk(true);
        return d ? d->makeWindow() : nullptr;
    }
    return services_.makeRealWindow ? services_.makeRealWindow() : nullptr;
}

std::int64_t Swarm::mostWindows(WindowKind kind) {
    return kind == WindowKind::real ? kMostRealWindows : kMostLayerWindows;
}

void Swarm::apply(const Settings& old) {
    // The command line can pass a negative count; removing more windows than exist is
    // clamped to none.
    const std::size_t count = static_cast<std::size_t>(
        std::clamp<std::int64_t>(settings_.count, 0, mostWindows(settings_.windowKind)));

    // Existing windows keep the kind they were made with, so all are dropped; a visible count of 0
    // makes the loop below show every new one.
    if (old.windowKind != settings_.windowKind) {
        for (const StageWindowRef& w : windows_) w->hideWindow();
        windows_.clear();
        motion_.clear();
        visibleCount_ = 0;
    }
    while (windows_.size() < count) {
        StageWindowRef w = makeWindow();
        // Without a window to make, the swarm stays smaller than asked.
        if (!w) break;
        // Added only once the window exists, so the items and the windows stay the same length and
        // share indexes.
        const std::int64_t number = motion_.add();
        w->setTitle(SwarmMotion::title(number));
        windows_.push_back(std::move(w));
    }
    for (std::size_t i = 0; i < windows_.size(); ++i) {
        const StageWindowRef& w = windows_[i];
        // `visibleCount_` still holds the old number here: going from 10 to 15 shows 10 to 14,
        // going from 10 to 6 hides 6 to 9, which are cut off below.
        if (i < count && i >= visibleCount_) {
            w->setImageContents(surface_);
            w->showOnTop();
        } else if (i >= count && i < visibleCount_) {
            w->hideWindow();
        }
    }
    for (const StageWindowRef& w : windows_) w->setHasShadow(settings_.shadows);
    // The smaller of the two, as the loop that makes windows may have stopped early; `step` relies
    // on it to index `windows_`.
    visibleCount_ = std::min(count, windows_.size());
    if (windows_.size() > count) {
        windows_.resize(count);
        motion_.truncate(count);
    }
}

void Swarm::step(double dt) {
    const std::vector<SwarmMotion::Placement> placements =
        motion_.step(dt, visibleCount_, settings_.move, settings_.resize, settings_.churnPerSecond);
    {
        LayerTransaction batch;
        for (std::size_t i = 0; i < placements.size(); ++i) {
            const SwarmMotion::Placement& p = placements[i];
            StageWindow& w = *windows_[i];
            if (p.title) w.setTitle(SwarmMotion::title(*p.title));
            if (w.frame() != p.frame) w.setFrame(p.frame, false);
            // Windows shown since the last frame already got the picture in `apply`, so it is
            // passed on only when a new one came.
            if (surfaceChanged_) w.setImageContents(surface_);
            w.showImageRect(mapping_.imageRect(w.contentRect(p.frame)));
        }
    }
    surfaceChanged_ = false;
}

void Swarm::show(const Frame& frame) {
    if (!frame.pixelBuffer) {
        if (!warnedNoSurface_) {
            warnedNoSurface_ = true;
            if (Log::enabled()) Log::print("warning: frame has no IOSurface; windows will stay black");
        }
        return;
    }
    surface_ = frame.pixelBuffer;
    surfaceChanged_ = true;
    if (settings_.windowKind == WindowKind::layers)
        if (const std::shared_ptr<StageDesk> d = desk(true)) d->cameraFrame(surface_);
    const Size size{double(frame.width()), double(frame.height())};
    if (mapping_.imageSize != size) mapping_.imageSize = size;
}

void Swarm::setScreen(const Rect& screen) {
    // The mapping cuts the picture by the same screen the items move on, so both change together.
    mapping_.screen = screen;
    motion_.setScreen(screen);
}

void Swarm::teardown() {
    for (const StageWindowRef& w : windows_) w->hideWindow();
    // A desk that was never made has no overlays to take down.
    if (settings_.windowKind == WindowKind::layers)
        if (const std::shared_ptr<StageDesk> d = desk(false)) d->hideOverlays();
}

}  // namespace orvane
