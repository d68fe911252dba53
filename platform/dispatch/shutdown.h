#pragma once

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
    // How long quitting waits for a take's movie to be finished.
    static constexpr double takeWait = 5.0;

    // Stops a take in progress and finishes its movie, waiting at most the given seconds; does
    // nothing when no take runs. Set by the recording side. It runs on the main thread while
    // the main queue is not running, so it must not wait for work posted there.
    std::function<void(double timeout)> finishTake;
    // Stops the picture and sound sources; set by the shell early in launch.
    std::function<void()> stopSources;
    // Closes every background worker; true when all were idle within the timeout.
    std::function<bool(double timeout)> closeWorkers;
    // Writes the user defaults to disk.
    std::function<void()> synchronizeDefaults;

    // Hooks that do nothing, for tests.
    Shutdown() = default;

    // The process's instance: defaults are the standard store; the shell sets the rest.
    static Shutdown& shared();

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
};

}  // namespace orvane
