#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "core/base/geometry.h"

class QWidget;

namespace orvane {

// A short, time-stamped history of the visible stage windows, kept while a keyed take needs
// it: the main thread appends a record each display-link tick, the record queue looks up the
// record current at each captured frame. History and active flag each have their own lock;
// no operation holds both.
class WindowMap {
public:
    // One stage window at one moment.
    struct Entry {
        Rect frame;         // global screen points, origin bottom left of the primary screen
        float alpha = 1;    // opacity 0..1
        double radius = 0;  // corner radius in points: 16 with a title bar, else 0
        bool operator==(const Entry&) const = default;
    };

    struct Record {
        double time = 0;  // media clock seconds
        std::vector<Entry> entries;
    };

    // Gathers the current stage windows, leaving out `skipping` (compared by identity). The
    // shell installs the stage's; without one nothing is gathered.
    using Source = std::function<std::vector<Entry>(const std::vector<const QWidget*>& skipping)>;

    static WindowMap& shared();

    WindowMap() = default;
    WindowMap(const WindowMap&) = delete;
    WindowMap& operator=(const WindowMap&) = delete;

    bool active() const;
    void setActive(bool on);

    // Main thread. Installs the gatherer and the clock that stamps records (media time).
    void setSource(Source source, std::function<double()> now = {});

    // Main thread: runs `listener` at every `publish()` while active (each display-link tick,
    // when the stage has just changed); none removes it.
    void setTickListener(std::function<void()> listener);

    // Main thread: when active, tells the tick listener and appends a record of the current
    // windows at the current media time. The windows are gathered before the history's lock
    // is taken.
    void publish(const std::vector<const QWidget*>& skipping = {});
    // When active, appends `entries` at `time`; once the history spans more than a second,
    // each append drops the one oldest record.
    void publish(double time, std::vector<Entry> entries);

    // The newest record's entries; none with an empty history.
    std::vector<Entry> latest() const;
    // The entries current at `time`: the newest record at or before it, else the oldest.
    std::vector<Entry> entries(double time) const;
    // Empties the history (the end of every take).
    void clear();
    std::size_t recordCount() const;

private:
    mutable std::mutex activeLock_;
    bool active_ = false;

    mutable std::mutex historyLock_;
    std::vector<Record> history_;  // oldest first

    // Main thread only.
    std::function<void()> tickListener_;
    Source source_;
    std::function<double()> now_;
};

}  // namespace orvane
