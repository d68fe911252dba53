/*
 * Keeps the last heat level and reads it again on a timer, signalling only when a reading differs
 * from the kept one.
 */
#include "app/model/thermal_watch.h"

#include <memory>
#include <utility>

#include "platform/clock/clock.h"

namespace orvane {

ThermalWatch::ThermalWatch(std::function<ThermalState()> read, QObject* parent)
    : QObject(parent), read_(std::move(read)) {
    if (!read_) {
        // `std::function` needs a copyable callable; through the shared pointer its copies use one
        // sensors object.
        auto sensors = std::make_shared<ThermalSensors>();
        read_ = [sensors] { return sensors->read(mediaTime()); };
    }
    timer_.setInterval(kPeriodMs);
    connect(&timer_, &QTimer::timeout, this, [this] { refresh(); });
}

ThermalWatch& ThermalWatch::shared() {
    static ThermalWatch* watch = new ThermalWatch;
    return *watch;
}

ThermalState ThermalWatch::state() {
    if (!state_) state_ = read_();
    return *state_;
}

void ThermalWatch::refresh() {
    const ThermalState now = read_();
    // An empty `state_` differs from any level, so a first reading made here signals.
    const bool moved = state_ != now;
    state_ = now;
    if (moved) emit changed(now);
}

void ThermalWatch::start() {
    if (timer_.isActive()) return;
    refresh();
    timer_.start();
}

void ThermalWatch::stop() { timer_.stop(); }

}  // namespace orvane
