#pragma once

#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/app_process.h"

namespace orvane::bench {

// Runs the program with `arguments` and a home of its own on the current X server for
// `seconds`, then stops it and gives what it printed. None, with the benchmark's error set, when
// it could not start.
inline std::optional<std::string> runProgram(benchmark::State& state, std::vector<std::string> arguments,
                                             int seconds) {
    testing::ScratchFolder scratch;
    const std::filesystem::path output = scratch.dir / "out.log";
    const pid_t pid = testing::spawnOrvane(scratch, std::move(arguments), output);
    if (pid <= 0) {
        state.SkipWithError("could not start orvane");
        return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    ::kill(pid, SIGTERM);
    testing::waitForExit(pid, 30);
    return testing::readAll(output);
}

}  // namespace orvane::bench
