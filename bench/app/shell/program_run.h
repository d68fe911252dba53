#pragma once

#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/app_process.h"

namespace orvane::bench {

// Runs the program with `arguments` on the current X server for `seconds`, its output into
// `output`, then stops it. False, with the benchmark's error set, when it could not start.
inline bool runProgram(benchmark::State& state, const testing::ScratchFolder& scratch,
                       std::vector<std::string> arguments, int seconds, const std::filesystem::path& output) {
    const pid_t pid = testing::spawnOrvane(scratch, std::move(arguments), output);
    if (pid <= 0) {
        state.SkipWithError("could not start orvane");
        return false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    ::kill(pid, SIGTERM);
    testing::waitForExit(pid, 30);
    return true;
}

}  // namespace orvane::bench
