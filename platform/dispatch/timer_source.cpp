/*
 * Drives each started timer from a thread that sleeps until the next due time or a cancel, then
 * calls the handler itself or posts a fire to a `SerialQueue`. What the threads share sits in a
 * `State` under its mutex; the timer, its thread and a queued fire each hold it by `shared_ptr`,
 * so a late fire still finds it. The mutex is let go before the handler runs, so `cancel` waits on
 * the `running` flag instead and then joins the thread.
 */
#include "platform/dispatch/timer_source.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>

#include "platform/dispatch/serial_queue.h"
#include "platform/dispatch/thread_name.h"

namespace orvane {

namespace {

using Steady = std::chrono::steady_clock;

// Delays beyond this (about 31 years) count as never; keeps time points from overflowing.
constexpr double kLongestDelay = 1e9;

// NaN is tested by name because it fails every comparison and converting it to whole ticks is
// undefined. With nanosecond ticks the cap gives 1e18, below the 64-bit limit of about 9.2e18.
Steady::duration toDuration(double seconds) {
    if (std::isnan(seconds) || seconds <= 0) return Steady::duration::zero();
    seconds = std::min(seconds, kLongestDelay);
    return std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

struct TimerSource::State {
    std::string label;
    Handler handler;
    SerialQueue* queue = nullptr;

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool cancelled = false;
    bool queued = false;  // a fire waits on `queue`
    bool running = false;
    // Means something only while `running` is true; `cancel` uses it to recognise a call from
    // inside the handler.
    std::thread::id runningOn;

    void fire(bool fromQueue) {
        {
            std::lock_guard lock(mutex);
            // Cleared before the handler runs, so one more fire can wait behind a running one, but
            // not two.
            if (fromQueue) queued = false;
            if (cancelled) return;
            running = true;
            runningOn = std::this_thread::get_id();
        }
        handler();
        std::lock_guard lock(mutex);
        running = false;
        changed.notify_all();
    }

    static void run(std::shared_ptr<State> state, Steady::time_point next, Steady::duration interval) {
        setCurrentThreadName(state->label);
        std::unique_lock lock(state->mutex);
        for (;;) {
            // Gives true when cancelled, even if that happened before the wait, and false when the
            // fire is due.
            if (state->changed.wait_until(lock, next, [&] { return state->cancelled; })) break;
            if (state->queue) {
                if (!state->queued) {
                    // Set before the post: the fire may run and clear it before `async` returns,
                    // and setting it afterwards would block every later fire.
                    state->queued = true;
                    lock.unlock();
                    const bool taken = state->queue->async([state] { state->fire(true); });
                    lock.lock();
                    if (!taken) {
                        // The queue has stopped; nothing can be delivered any more.
                        state->queued = false;
                        break;
                    }
                }
            } else {
                lock.unlock();
                state->fire(false);
                lock.lock();
            }
            if (interval <= Steady::duration::zero()) break;
            next += interval;
            const auto now = Steady::now();
            if (next <= now) {
                // Missed periods are merged: the next fire keeps the timer's phase.
                const auto missed = (now - next) / interval + 1;
                // With a period of 10, `next` at 20 and `now` at 47, `missed` is 27 / 10 + 1 = 3
                // and `next` becomes 50.
                next += missed * interval;
            }
        }
    }
};

TimerSource::TimerSource(std::string label, Handler handler) : state_(std::make_shared<State>()) {
    state_->label = std::move(label);
    state_->handler = std::move(handler);
}

TimerSource::TimerSource(SerialQueue& queue, Handler handler) : state_(std::make_shared<State>()) {
    state_->label = queue.label() + ".timer";
    state_->handler = std::move(handler);
    state_->queue = &queue;
}

TimerSource::~TimerSource() { cancel(); }

bool TimerSource::start(double firstAfter, double interval) {
    const bool repeats = std::isfinite(interval) && interval > 0;
    const auto period = repeats ? toDuration(interval) : Steady::duration::zero();
    const auto first = Steady::now() + toDuration(firstAfter);
    {
        std::lock_guard lock(state_->mutex);
        // Tested and set under one lock, so only one of two racing calls makes a thread.
        if (state_->started || state_->cancelled) return false;
        state_->started = true;
    }
    std::lock_guard lock(joinMutex_);
    thread_ = std::thread(&State::run, state_, first, period);
    return true;
}

void TimerSource::cancel() {
    const auto self = std::this_thread::get_id();
    {
        std::unique_lock lock(state_->mutex);
        state_->cancelled = true;
        state_->changed.notify_all();
        // A handler that cancels its own timer is let through, since it would otherwise wait for
        // itself.
        state_->changed.wait(lock, [&] { return !state_->running || state_->runningOn == self; });
    }
    // The state's mutex is free again here; the timer thread needs it to see the cancel and end.
    std::lock_guard lock(joinMutex_);
    if (!thread_.joinable()) return;
    if (thread_.get_id() == self) {
        // Cancelled from its own handler: the thread ends by itself and keeps its state alive.
        thread_.detach();
    } else {
        thread_.join();
    }
}

bool TimerSource::isCancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

}  // namespace orvane
