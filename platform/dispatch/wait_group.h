#pragma once

#include <condition_variable>
#include <mutex>

namespace orvane {

// Counts pieces of outstanding work; waiters wake when the count comes back to zero.
class WaitGroup {
public:
    void enter();
    // False (and the count unchanged) for a leave without a matching enter.
    bool leave();

    // True when the count reached zero within `timeoutSeconds` (NaN or negative: no wait,
    // infinite: no limit).
    bool wait(double timeoutSeconds);
    void wait();

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    long count_ = 0;
};

}  // namespace orvane
