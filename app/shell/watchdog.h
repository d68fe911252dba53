#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/clock/clock.h"
#include "platform/dispatch/main_queue.h"

namespace orvane {

class TimerSource;

// The last line of defence against a stage that drives the main thread so hard the computer
// stops answering: a timer off the main thread posts a beat to the main queue and, when the
// main thread has not run one for longer than `timeout`, records the stall in a file and
// ends the process at once. The next launch reads the file and tells the user.
class Watchdog {
public:
    // Ends the process; the real one is `std::_Exit`, which runs no exit handlers and flushes
    // nothing, since the main thread may hold whatever they would need.
    using Exit = std::function<void(int status)>;
    // The seconds the main thread has so far stood ready to run while other work held every
    // processor. A busy machine keeps a healthy main thread waiting for long; that time is
    // no stall of ours.
    using Waited = std::function<double()>;
    // Whether the program is quitting; from the timer's thread.
    using Quitting = std::function<bool()>;

    static constexpr double firstCheckAfter = 1.0;
    static constexpr double checkInterval = 0.5;

    // 3 s for a bench run or the stress mode (where stalls are expected to be short and a
    // hang must not eat the run), 8 s otherwise.
    static double timeoutFor(bool bench, bool stressMode) { return bench || stressMode ? 3.0 : 8.0; }
    // A quit finishes a take, stops the sources and closes the windows, each within its own
    // time-out: the short stall limit of a stress run or a bench is not meant for it.
    static constexpr double quitTimeout = 8.0;

    // The process's watchdog on the real clock, main queue and file; made on the main thread,
    // whose waiting for a processor the kernel's scheduler statistics give.
    explicit Watchdog(double timeout);
    Watchdog(
        double timeout, const Clock& clock, MainQueue& mainQueue, std::filesystem::path file, Exit exit,
        Waited waited = [] { return 0.0; }, Quitting quitting = [] { return false; });
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    double timeout() const { return timeout_; }

    // Arms the timer: the first check after 1 s, then one every 500 ms. Only the first call
    // acts.
    void start();

    // One check of the timer: posts a beat, then ends the process when the last beat that
    // ran is older than `timeout` (`quitTimeout` when longer, once the quit has begun), not
    // counting the main thread's waiting for a processor since.
    void check();

    // A beat from the main thread itself, which is waiting for something that still moves (a
    // take's movie being finished at the quit) and so answers though no posted beat can run.
    void beat();

    // The stall file: the user's data folder + "Orvane/watchdog-exit".
    static std::filesystem::path file();

    // The stall the previous run recorded, in seconds, or none; the file is removed whatever
    // it held, so the notice shows once.
    static std::optional<double> takeLastExit();
    static std::optional<double> takeLastExit(const std::filesystem::path& file);

    // The notice for the user, and the log line, about a stall of `seconds`.
    static std::string lastExitNotice(double seconds);
    static std::string lastExitLogLine(double seconds);

private:
    struct Beat {
        std::mutex mutex;
        double last = 0;
        double waited = 0;  // `Waited` when the last beat ran
    };

    const double timeout_;
    const Clock& clock_;
    MainQueue& mainQueue_;
    const std::filesystem::path file_;
    const Exit exit_;
    const Waited waited_;
    const Quitting quitting_;
    // Shared with beats still waiting on the main queue, which may outlive the watchdog.
    std::shared_ptr<Beat> beat_;
    std::unique_ptr<TimerSource> timer_;  // last: stops before the rest goes
};

}  // namespace orvane
