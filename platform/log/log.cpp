/*
 * Decides once per process whether diagnostic lines are printed, then answers from an atomic flag.
 * The variable's state must be set before that decision, since a later change is not looked at.
 */
#include "platform/log/log.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace orvane {

namespace {

std::once_flag settled;
std::atomic<bool> on{false};
std::atomic<bool> variableSet{false};

void settle() {
    std::call_once(settled, [] {
        on.store(Log::decide(isatty(STDOUT_FILENO) == 1, variableSet.load()));
    });
}

}  // namespace

bool Log::decide(bool stdoutIsTerminal, bool logVariableSet) { return stdoutIsTerminal || logVariableSet; }

void Log::setLogVariable(bool set) { variableSet.store(set); }

bool Log::enabled() {
    settle();
    return on.load(std::memory_order_relaxed);
}

void Log::enable() {
    // Settling first matters: otherwise the first later read would run the decision and could
    // overwrite this with false.
    settle();
    on.store(true);
}

void Log::print(std::string_view line) {
    if (!enabled()) return;
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line);
    text.push_back('\n');
    // One write keeps lines from different threads whole.
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void Log::makeStdoutLineBuffered() { std::setvbuf(stdout, nullptr, _IOLBF, 0); }

}  // namespace orvane
