/*
 * Hands over from one process to its successor through an environment variable. The old process
 * starts its own executable detached, with its process identifier in the variable, and only then
 * quits. The new one parses that value at entry and polls until the old process is gone or the
 * time runs out.
 */
#include "app/shell/relaunch.h"

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <system_error>
#include <thread>

namespace orvane {

namespace {

// A zombie has ended; only its parent has not collected it yet.
bool isZombie(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    // An unreadable file counts as no zombie; if the process has just gone, the next poll gets
    // ESRCH.
    if (!std::getline(in, stat)) return false;
    // "pid (name) S ...": the name may hold anything, so the state follows the last ')'.
    const auto close = stat.rfind(')');
    // In "7 (a) b) Z 1" the state is two places after the last ')'; the size check covers a
    // cut-off line.
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

bool isRunning(pid_t pid) {
    // Signal 0 only probes. Other errors, such as EPERM, still mean that the process exists.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
    return !isZombie(pid);
}

}  // namespace

std::optional<Relaunch::Command> Relaunch::command() {
    std::error_code ec;
    auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || program.empty()) return std::nullopt;
    return Command{std::move(program), ::getpid()};
}

bool Relaunch::start(const Command& command) {
    QProcess process;
    process.setProgram(QString::fromStdString(command.program.string()));
    process.setArguments({});
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(waitVariable), QString::number(command.waitFor));
    process.setProcessEnvironment(environment);
    return process.startDetached();
}

void Relaunch::relaunch(const std::function<void()>& terminate) {
    if (const auto c = command()) start(*c);
    if (terminate)
        terminate();
    else if (QCoreApplication::instance())
        QCoreApplication::quit();
}

void Relaunch::waitForPredecessor(std::optional<std::string_view> value) {
    if (!value) return;
    // Parsed before the variable is removed, since the view may point into the environment's own
    // storage.
    const auto pid = parseProcessId(*value);
    // Our own children must not wait for the old process too.
    ::unsetenv(waitVariable);
    // Waiting for itself could only end at the time limit.
    if (pid && *pid != ::getpid()) waitForExit(*pid, longestWait);
}

std::optional<pid_t> Relaunch::parseProcessId(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    pid_t pid = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), pid);
    // "99999999999" fails as out of range, and 0 is refused because kill would take it as the
    // whole process group.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || pid <= 0) return std::nullopt;
    return pid;
}

bool Relaunch::waitForExit(pid_t pid, double timeout, double poll) {
    using Clock = std::chrono::steady_clock;
    // The cap keeps the conversion to clock ticks from overflowing; zero, negative or NaN timeouts
    // become a single check.
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(timeout > 0 ? std::min(timeout, 1e6) : 0.0));
    const auto step = std::chrono::duration<double>(poll > 0 ? poll : pollInterval);
    while (isRunning(pid)) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

}  // namespace orvane
