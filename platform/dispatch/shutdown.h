#pragma once

#include <atomic>
#include <functional>

namespace orvane {

// The orderly stop before every planned exit: finishes a take, stops the sources, closes the
// background workers with a short wait, writes the user defaults and flushes the output. Runs
// once however many exits race for it; the callers end the process themselves afterwards.
// Main thread only.
class Shutdown {
public:
    // How long quitting waits for workers still running an analysis.
    static constexpr double workerWait = 0.35;
    // How long quitting waits for a take's movie to be finished while no frame of it is written.
    static constexpr double takeWait = 5.0;

    // Stops a take in progress and finishes its movie, giving up once the given seconds pass
    // without progress; does nothing when no take runs. Set by the recording side. It runs on the main thread while
    // the main queue is not running, so it must not wait for work posted there.
    std::function<void(double timeout)> finishTake;
    // Stops the picture and sound sources; set by the shell early in launch.
    std::function<void()> stopSources;
    // Closes every background worker; true when all were idle within the timeout.
    std::function<bool(double timeout)> closeWorkers;
    // Writes the user defaults to disk.
    std::function<void()> synchronizeDefaults;
    // Lets the single-instance lock go and removes its file, last; set by `main` when it holds one.
    std::function<void()> releaseInstance;

    // Hooks that do nothing, for tests.
    Shutdown() = default;

    // The process's instance: defaults are the standard store; the shell sets the rest.
    static Shutdown& shared();

    // Marks the quit as begun, from the moment the event loop is asked to end (the handlers run
    // on the way out count as the quit's too); `prepare` marks it as well.
    void begin() { begun_.store(true, std::memory_order_release); }
    // Whether a quit has begun; from any thread.
    bool begun() const { return begun_.load(std::memory_order_acquire); }

    // The stop itself; later calls return at once.
    void prepare();
    // The stop, then the end of the process with `status` (developer runs that finish on their own).
    [[noreturn]] void prepareAndExit(int status);
    bool done() const { return done_; }
    // False when a worker was still busy after the wait: the process must then end without
    // tearing the application down under it (nor waiting for it). True before `prepare`.
    bool workersEnded() const { return workersEnded_; }

private:
    bool done_ = false;
    bool workersEnded_ = true;
    std::atomic<bool> begun_{false};
};

}  // namespace orvane
