/*
 * Collects snapshots of windows through an installed source and answers which snapshot was current
 * at a given time. The gathering publish runs the tick listener first, then reads the clock and
 * calls the source, and hands the result to the storing publish, where the history grows and is
 * trimmed. Both check the active flag, so switching it off between the two drops the record.
 */
#include "app/recording/window_map.h"

#include "platform/clock/clock.h"

namespace orvane {

namespace {

// About one second of records is kept; older ones go one per publish.
constexpr double kHistorySpan = 1.0;

}  // namespace

WindowMap& WindowMap::shared() {
    static WindowMap map;
    return map;
}

bool WindowMap::active() const {
    std::lock_guard lock(activeLock_);
    return active_;
}

void WindowMap::setActive(bool on) {
    std::lock_guard lock(activeLock_);
    active_ = on;
}

void WindowMap::setSource(Source source, std::function<double()> now) {
    source_ = std::move(source);
    now_ = std::move(now);
}

void WindowMap::setTickListener(std::function<void()> listener) { tickListener_ = std::move(listener); }

void WindowMap::publish(const std::vector<const QWidget*>& skipping) {
    if (!active()) return;
    if (tickListener_) tickListener_();
    const double time = now_ ? now_() : mediaTime();
    std::vector<Entry> entries = source_ ? source_(skipping) : std::vector<Entry>{};
    publish(time, std::move(entries));
}

void WindowMap::publish(double time, std::vector<Entry> entries) {
    if (!active()) return;
    std::lock_guard lock(historyLock_);
    history_.push_back({time, std::move(entries)});
    // The record just pushed keeps front() valid. With records at 0.0, 0.5 and 1.2 the span is
    // 1.2, so the one at 0.0 goes.
    if (time - history_.front().time > kHistorySpan) history_.erase(history_.begin());
}

std::vector<WindowMap::Entry> WindowMap::latest() const {
    std::lock_guard lock(historyLock_);
    return history_.empty() ? std::vector<Entry>{} : history_.back().entries;
}

std::vector<WindowMap::Entry> WindowMap::entries(double time) const {
    std::lock_guard lock(historyLock_);
    if (history_.empty()) return {};
    // With records at 1.0 and 1.5, time 1.2 gives the record of 1.0.
    for (auto r = history_.rbegin(); r != history_.rend(); ++r)
        if (r->time <= time) return r->entries;
    return history_.front().entries;
}

void WindowMap::clear() {
    std::lock_guard lock(historyLock_);
    history_.clear();
}

std::size_t WindowMap::recordCount() const {
    std::lock_guard lock(historyLock_);
    return history_.size();
}

}  // namespace orvane
