#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace orvane {

class SerialQueue;

// A timer that calls its handler after a first delay and then at a fixed period. Fires
// that fall due while the handler is still busy (or still queued) are merged into one, so
// a slow handler delays the timer rather than piling work up.
//
// After `cancel()` returns the handler is not running and never starts again, except when
// `cancel()` is called from inside the handler, which then finishes normally. A timer that
// was cancelled cannot be started again.
class TimerSource {
public:
    using Handler = std::function<void()>;

    // Fires on a thread of its own named `label`.
    TimerSource(std::string label, Handler handler);
    // Fires on `queue`, which must outlive the timer.
    TimerSource(SerialQueue& queue, Handler handler);
    ~TimerSource();
    TimerSource(const TimerSource&) = delete;
    TimerSource& operator=(const TimerSource&) = delete;

    // First fire `firstAfter` seconds from now (NaN or negative: at once), then one every
    // `interval` seconds; an interval that is not a positive finite number fires only once.
    // False when the timer was already started or cancelled.
    bool start(double firstAfter, double interval);

    void cancel();
    bool isCancelled() const;

private:
    struct State;

    std::shared_ptr<State> state_;
    std::mutex joinMutex_;
    std::thread thread_;
};

}  // namespace orvane
