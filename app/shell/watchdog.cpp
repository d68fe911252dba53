#include "app/shell/watchdog.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include "core/base/format.h"
#include "core/base/text.h"
#include "platform/defaults/atomic_file.h"
#include "platform/defaults/regular_file.h"
#include "platform/dispatch/shutdown.h"
#include "platform/dispatch/timer_source.h"
#include "platform/log/log.h"
#include "platform/paths/paths.h"

namespace orvane {

namespace {

// The file holds a few characters; anything longer is no record, and is not read whole.
constexpr std::size_t kLongestRecord = 256;

// The calling thread's time spent runnable but not running, from the scheduler's statistics
// ("/proc/self/task/TID/schedstat": run time, run-queue wait, slices, in nanoseconds); 0
// without them, which leaves the plain stall.
Watchdog::Waited runQueueWaitOfThisThread() {
    const std::string path = "/proc/self/task/" + std::to_string(::gettid()) + "/schedstat";
    return [path] {
        std::ifstream in(path);
        unsigned long long ran = 0, waited = 0;
        if (!(in >> ran >> waited)) return 0.0;
        return static_cast<double>(waited) / 1e9;
    };
}

}  // namespace

Watchdog::Watchdog(double timeout)
    : Watchdog(
          timeout, systemClock(), MainQueue::shared(), file(), [](int status) { std::_Exit(status); },
          runQueueWaitOfThisThread(), [] { return Shutdown::shared().begun(); }) {}

Watchdog::Watchdog(double timeout, const Clock& clock, MainQueue& mainQueue, std::filesystem::path file,
                   Exit exit, Waited waited, Quitting quitting)
    : timeout_(timeout),
      clock_(clock),
      mainQueue_(mainQueue),
      file_(std::move(file)),
      exit_(std::move(exit)),
      waited_(std::move(waited)),
      quitting_(std::move(quitting)),
      beat_(std::make_shared<Beat>()) {
    beat_->last = clock_.mediaTime();
    beat_->waited = waited_();
}

Watchdog::~Watchdog() {
    if (timer_) timer_->cancel();
}

void Watchdog::start() {
    if (timer_) return;
    timer_ = std::make_unique<TimerSource>("watchdog", [this] { check(); });
    timer_->start(firstCheckAfter, checkInterval);
}

void Watchdog::check() {
    // The beat goes out before the test, so a main thread that answers keeps the measured
    // stall near one timer period.
    mainQueue_.async([beat = beat_, &clock = clock_, waited = waited_] {
        const double now = clock.mediaTime();
        const double waitedNow = waited();
        std::lock_guard lock(beat->mutex);
        beat->last = now;
        beat->waited = waitedNow;
    });
    double last, waitedThen;
    {
        std::lock_guard lock(beat_->mutex);
        last = beat_->last;
        waitedThen = beat_->waited;
    }
    // On a busy machine a main thread that works on may stand in the run queue most of the
    // time; only the rest is its own stall.
    const double waited = std::max(0.0, waited_() - waitedThen);
    const double stall = clock_.mediaTime() - last - waited;
    const double limit = quitting_ && quitting_() ? std::max(timeout_, quitTimeout) : timeout_;
    if (!(stall > limit)) return;

    const std::string seconds = formatFixed(stall, 1);
    if (Log::enabled()) Log::print("watchdog: main thread stalled for " + seconds + "s, exiting");
    // The process ends whatever happens to the record.
    std::error_code ignored;
    std::filesystem::create_directories(file_.parent_path(), ignored);
    (void)writeFileAtomically(file_, seconds);
    exit_(1);
}

void Watchdog::beat() {
    const double now = clock_.mediaTime();
    const double waitedNow = waited_();
    std::lock_guard lock(beat_->mutex);
    beat_->last = now;
    beat_->waited = waitedNow;
}

std::filesystem::path Watchdog::file() { return Paths::shared().supportFolder() / "watchdog-exit"; }

std::optional<double> Watchdog::takeLastExit() { return takeLastExit(file()); }

std::optional<double> Watchdog::takeLastExit(const std::filesystem::path& file) {
    // Only a regular file is read: a FIFO here would hold the launch until this very watchdog
    // ended it.
    const RegularFileRead read = readRegularFile(file, kLongestRecord);
    if (read.state == RegularFileRead::State::missing) return std::nullopt;
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    if (read.state != RegularFileRead::State::read) return std::nullopt;
    const auto seconds = parseDecimal(trimWhitespace(read.bytes));
    // A stall is a finite, non-negative time; "nan" or "-inf" would only make a strange notice.
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0) return std::nullopt;
    return seconds;
}

std::string Watchdog::lastExitNotice(double seconds) {
    return "В прошлый раз приложение остановилось: компьютер не отвечал " + formatFixed(seconds, 0) +
           " с. Если повторится, уменьши «Максимум окон» или выключи эффект.";
}

std::string Watchdog::lastExitLogLine(double seconds) {
    return "watchdog ended the previous run after " + formatFixed(seconds, 1) + "s";
}

}  // namespace orvane
