#pragma once

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/dispatch/main_queue.h"

namespace orvane {

// A main queue for tests without Qt: posted work waits until the test drains it on its
// own thread. Delayed work falls due on the given clock (a `FakeClock` in most tests).
// Posting is safe from any thread; "main thread" is the thread that made the fake.
class FakeMainQueue final : public MainQueue {
public:
    explicit FakeMainQueue(const Clock& clock = systemClock());

    bool async(Work work) override;
    bool asyncAfter(double seconds, Work work) override;
    bool isCurrent() const override;

    // Runs every piece that is due, oldest due first (posting order among equals),
    // including work that the drained work posts and that is already due; gives the count
    // run.
    int drain();
    // Pieces waiting, due or not.
    std::size_t pending() const;

private:
    struct Entry {
        double due;
        std::uint64_t order;
        Work work;
    };

    const Clock& clock_;
    std::thread::id owner_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::uint64_t nextOrder_ = 0;
};

}  // namespace orvane
