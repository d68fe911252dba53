/*
 * Keeps posted work in an unsorted list, each piece with its due time and a posting number, until
 * `drain` runs it on the calling thread. The mutex guards the list and the counter.
 */
#include "platform/dispatch/fake_main_queue.h"

#include <cmath>

namespace orvane {

FakeMainQueue::FakeMainQueue(const Clock& clock) : clock_(clock), owner_(std::this_thread::get_id()) {}

bool FakeMainQueue::async(Work work) { return asyncAfter(0, std::move(work)); }

bool FakeMainQueue::asyncAfter(double seconds, Work work) {
    if (!work) return false;
    const double delay = (std::isnan(seconds) || seconds < 0) ? 0.0 : seconds;
    const double due = clock_.mediaTime() + delay;
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry{due, nextOrder_++, std::move(work)});
    return true;
}

bool FakeMainQueue::isCurrent() const { return std::this_thread::get_id() == owner_; }

std::size_t FakeMainQueue::pending() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

int FakeMainQueue::drain() {
    int ran = 0;
    for (;;) {
        Work work;
        {
            // Read anew for each piece, so work that moves the clock on can make more work due in
            // the same drain.
            const double now = clock_.mediaTime();
            std::lock_guard lock(mutex_);
            auto next = entries_.end();
            // With the clock at 5, pieces posted as due 3, 1 and 1 run in the order second, third,
            // first.
            for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                if (it->due > now) continue;
                if (next == entries_.end() || it->due < next->due ||
                    (it->due == next->due && it->order < next->order)) {
                    next = it;
                }
            }
            if (next == entries_.end()) break;
            work = std::move(next->work);
            entries_.erase(next);
        }
        // Run unlocked, since the work may post here.
        work();
        ++ran;
    }
    return ran;
}

}  // namespace orvane
