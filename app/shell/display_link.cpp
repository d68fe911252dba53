#include "app/shell/display_link.h"

#include <algorithm>
#include <cmath>

#include "platform/clock/clock.h"

namespace orvane {

double DisplayLink::rate(double fps) {
    if (!std::isfinite(fps) || fps < 1) return kDefaultFps;
    return std::min(fps, kMostFps);
}

DisplayLink::DisplayLink(double fps, Tick onTick) : fps_(rate(fps)), onTick_(std::move(onTick)) {
    timer_.setTimerType(Qt::PreciseTimer);
    // Whole milliseconds; at least 1 so a very high rate cannot spin.
    timer_.setInterval(std::max(1, static_cast<int>(std::lround(1000.0 / fps_))));
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        if (!paused_ && onTick_) onTick_(mediaTime());
    });
}

DisplayLink::~DisplayLink() { timer_.stop(); }

void DisplayLink::start() { timer_.start(); }

void DisplayLink::stop() { timer_.stop(); }

void DisplayLink::setPaused(bool paused) { paused_ = paused; }

}  // namespace orvane
