/*
 * Turns a repeating Qt timer into ticks that carry the media time; a pause holds back only the
 * callback while the timer keeps running.
 */
#include "app/shell/display_link.h"

#include <cmath>

#include "platform/clock/clock.h"

namespace orvane {

DisplayLink::DisplayLink(double fps, Tick onTick) : fps_(fps), onTick_(std::move(onTick)) {
    timer_.setTimerType(Qt::PreciseTimer);
    // The interval is in whole milliseconds: 60 fps gives 16.67, rounded to 17, or about 58.8
    // ticks a second.
    timer_.setInterval(static_cast<int>(std::lround(1000.0 / fps_)));
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        if (!paused_ && onTick_) onTick_(mediaTime());
    });
}

DisplayLink::~DisplayLink() { timer_.stop(); }

void DisplayLink::start() { timer_.start(); }

void DisplayLink::stop() { timer_.stop(); }

void DisplayLink::setPaused(bool paused) { paused_ = paused; }

}  // namespace orvane
