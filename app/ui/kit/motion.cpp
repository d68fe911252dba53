/*
 * Works out animated numbers from a start value, a target, a start time and a curve. No progress
 * is stored, so a value can be asked for at a given moment without stepping through earlier ones.
 * MotionTicker turns this into repaints: its timer stops itself once the predicate reports rest,
 * so it needs a kick after each retarget. The reduced-motion answer comes from a child process
 * read on another thread and reaches callers through a shared future.
 */
#include "app/ui/kit/motion.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QWidget>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <numbers>
#include <string>

namespace orvane {

namespace {

constexpr double kRestDistance = 0.0005;
constexpr double kRestSpeed = 0.005;

std::optional<bool>& testAnswer() {
    static std::optional<bool> answer;
    return answer;
}

// `gsettings get org.gnome.desktop.interface enable-animations`, waited for at most a second. Runs
// on a thread of its own, before Qt is up: no Qt here.
bool readGnomeSetting() {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy on descriptor 1 survives exec, while both pipe originals close there, so end of
    // file arrives once the tool's output is closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char tool[] = "gsettings", get[] = "get", schema[] = "org.gnome.desktop.interface",
         key[] = "enable-animations";
    char* argv[] = {tool, get, schema, key, nullptr};
    pid_t pid = -1;
    const bool started = ::posix_spawnp(&pid, tool, &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string output;
    bool complete = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (started) {
        // Recomputed on each pass, so output arriving in small pieces cannot stretch the
        // one-second limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{out[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
        char chunk[256];
        const ssize_t got = ::read(out[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            complete = got == 0;
            break;
        }
        output.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    if (!started) return false;
    // Killing comes before waiting, or a hung tool would block waitpid past the deadline; the wait
    // still follows, to reap the child.
    if (!complete) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    return ReducedMotion::fromGnomeSetting(output);
}

std::shared_future<bool>& gnomeAnswer() {
    static std::shared_future<bool> answer;
    return answer;
}

std::once_flag& readingStarted() {
    static std::once_flag once;
    return once;
}

}  // namespace

double easeAt(const Ease& ease, double t) {
    // Testing the duration first keeps zero out of the division below and makes such an ease
    // finished at once.
    if (ease.duration <= 0 || t >= ease.duration) return 1;
    if (t <= 0) return 0;
    const double u = t / ease.duration;
    switch (ease.curve) {
        case Ease::Curve::linear:
            return u;
        case Ease::Curve::easeIn:
            return u * u;
        case Ease::Curve::easeOut:
            return 1 - (1 - u) * (1 - u);
        case Ease::Curve::easeInOut:
            // Two parabolas meeting at 0.5: u = 0.25 gives 0.125 and u = 0.75 gives 0.875.
            return u < 0.5 ? 2 * u * u : 1 - 2 * (1 - u) * (1 - u);
    }
    return 1;
}

void AnimatedValue::set(double target, double now, const Motion& motion) {
    // Compares targets, not the present value, so repeating a call mid-flight does not restart the
    // motion.
    if (target == to_) return;
    if (!motion) {
        reset(target);
        return;
    }
    // Position and speed must be read before the fields they derive from are overwritten. A spring
    // that follows an ease starts with speed 0.
    const double current = value(now);
    velocity0_ = std::holds_alternative<Spring>(*motion) ? velocity(now) : 0;
    from_ = current;
    to_ = target;
    start_ = now;
    motion_ = motion;
}

void AnimatedValue::setLater(double target, double now, double delay, const Motion& motion) {
    if (target == to_) return;
    if (!motion) {
        reset(target);
        return;
    }
    from_ = value(now);
    velocity0_ = 0;
    to_ = target;
    // Until the start an ease sees a negative time, for which easeAt gives 0, so the value holds
    // at from_ and still counts as moving.
    start_ = now + std::max(0.0, delay);
    motion_ = motion;
}

void AnimatedValue::reset(double target) {
    from_ = to_ = target;
    velocity0_ = 0;
    motion_.reset();
}

double AnimatedValue::value(double now) const {
    if (!motion_) return to_;
    const double t = now - start_;
    if (const auto* spring = std::get_if<Spring>(&*motion_)) {
        // The spring runs on the offset from the target: going from 4 to 10 it starts at -6, and
        // an offset of -1.5 reads as 8.5.
        return to_ + springAt(*spring, from_ - to_, velocity0_, t).x;
    }
    return from_ + (to_ - from_) * easeAt(std::get<Ease>(*motion_), t);
}

double AnimatedValue::velocity(double now) const {
    if (!motion_) return 0;
    if (const auto* spring = std::get_if<Spring>(&*motion_)) {
        return springAt(*spring, from_ - to_, velocity0_, now - start_).v;
    }
    return 0;
}

bool AnimatedValue::moving(double now) const {
    if (!motion_) return false;
    const double t = now - start_;
    if (const auto* spring = std::get_if<Spring>(&*motion_)) {
        const SpringState s = springAt(*spring, from_ - to_, velocity0_, t);
        // Long travels get looser limits: over 200 units, rest means within 0.1 of the target.
        // Travels under 1 keep the plain limits.
        const double scale = std::max(1.0, std::abs(from_ - to_));
        return std::abs(s.x) > kRestDistance * scale || std::abs(s.v) > kRestSpeed * scale;
    }
    return t < std::get<Ease>(*motion_).duration;
}

void ReducedMotion::startReading() {
    // Concurrent callers block here until the future is assigned, so isOn never waits on an empty
    // one.
    std::call_once(readingStarted(),
                   [] { gnomeAnswer() = std::async(std::launch::async, readGnomeSetting).share(); });
}

bool ReducedMotion::isOn() {
    if (testAnswer()) return *testAnswer();
    startReading();
    return gnomeAnswer().get();
}

void ReducedMotion::setForTesting(std::optional<bool> on) { testAnswer() = on; }

bool ReducedMotion::fromGnomeSetting(std::string_view output) {
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.remove_suffix(1);
    // The trailing newline is gone by now: "false\n" gives true, while "true" or empty output
    // gives false.
    return output == "false";
}

double motionNow() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.nsecsElapsed() / 1e9;
}

MotionTicker::MotionTicker(QWidget* widget, std::function<bool(double now)> moving,
                           std::function<void(double now)> step)
    : QObject(widget), widget_(widget), moving_(std::move(moving)), step_(std::move(step)) {
    timer_.setInterval(16);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
        const double now = motionNow();
        // The step and the rest check share one time, and the update precedes the check so that
        // the final position is painted too.
        if (step_) step_(now);
        widget_->update();
        if (!moving_(now)) timer_.stop();
    });
}

void MotionTicker::kick() {
    // Repaints even when nothing moves, which shows a value that jumped.
    widget_->update();
    if (!timer_.isActive() && moving_(motionNow())) timer_.start();
}

}  // namespace orvane
