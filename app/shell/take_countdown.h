#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace orvane {

// The seconds before a take: shows `from`, from − 1, … 1, the first at once and each next one a
// whole second later, then ends one second after the 1. Every deadline is counted from the start
// instant, so a late wake-up never pushes the ones after it. A countdown of 0 or less ends at
// once. Main thread only.
class TakeCountdown {
public:
    // Runs `work` when the media clock reaches `at` (at once when that has passed).
    using Schedule = std::function<void(double at, std::function<void()> work)>;

    TakeCountdown(std::int64_t from, double t0, Schedule schedule, std::function<void(int n)> show,
                  std::function<void()> done);
    ~TakeCountdown();
    TakeCountdown(const TakeCountdown&) = delete;
    TakeCountdown& operator=(const TakeCountdown&) = delete;

    void start();
    // Nothing scheduled runs afterwards; the canceller cleans up.
    void cancel();
    bool running() const { return *alive_; }

private:
    void step(std::int64_t k);

    std::int64_t from_;
    double t0_;
    Schedule schedule_;
    std::function<void(int)> show_;
    std::function<void()> done_;
    // Shared with the scheduled work, which does nothing once it is false.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(false);
};

}  // namespace orvane
