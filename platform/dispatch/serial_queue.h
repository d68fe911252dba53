#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace orvane {

// One named thread that runs queued work one piece at a time, first in first out.
//
// Stopping: `stop(drain)` runs everything already queued, then ends the thread;
// `stop(drop)` destroys queued work that has not started (unrun) and lets only the
// running piece finish. Once a stop has begun the queue takes no new work, not even from
// its own thread, so work that re-queues itself ends with the queue. The destructor stops
// with `drain`.
//
// A stop (or the destructor) on the queue's own thread cannot wait for that thread: it
// returns at once and the thread finishes alone; its state outlives the `SerialQueue`
// object, so queued work never touches freed memory.
//
// Work must not throw: an exception escaping a piece of work ends the process.
//
// Quitting: a queue made with `AtQuit::close` holds work that the application object must
// outlive (painting, effects, pictures) or that a quit must not wait for; `closeAllAtQuit`
// stops all of them at once as `drop` does and waits a bounded time for their threads.
class SerialQueue {
public:
    using Work = std::function<void()>;
    enum class StopMode { drain, drop };
    enum class AtQuit { keep, close };

    explicit SerialQueue(std::string label, AtQuit atQuit = AtQuit::keep);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const;

    // Queues `work`; false (and `work` destroyed unrun) once the queue is stopping.
    bool async(Work work);

    // Runs `work` on the queue and waits for it. Called from the queue's own thread it runs
    // inline at once, ahead of queued work, instead of deadlocking (also while stopping: it
    // is part of the piece already running). False when the work did not run: the queue was
    // stopping, or a `drop` stop discarded it while it waited. Two queues that `sync` onto
    // each other from their own work still deadlock.
    bool sync(Work work);

    // Ends the thread as `mode` says and waits for it (except on the queue's own thread).
    // Safe to call more than once and from several threads.
    void stop(StopMode mode = StopMode::drain);

    // Stops as `stop(drop)` does without waiting: no new work, queued work destroyed unrun.
    void close();
    // Whether a stop has begun; long work checks it between steps to end early.
    bool stopping() const;
    // After a stop has begun: waits until the thread has finished its last piece and ended,
    // at most `timeout` seconds, and joins it; true when it has ended. False at once on the
    // queue's own thread.
    bool waitUntilEnded(double timeout);

    // Closes every live queue made with `AtQuit::close`, then waits for them all within one
    // `timeout` (seconds); true when every thread ended in time. Running work is never
    // cancelled, only asked through `stopping`.
    static bool closeAllAtQuit(double timeout);

    // True on the queue's own thread.
    bool isCurrent() const;

private:
    struct State;

    const AtQuit atQuit_;
    std::shared_ptr<State> state_;
    std::mutex joinMutex_;  // one stopper joins; the others wait behind it
    std::thread thread_;
};

}  // namespace orvane
