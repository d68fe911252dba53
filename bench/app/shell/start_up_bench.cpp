// From start to the first picture: the whole program against the smallest Qt window, each
// started as its own process on the private X server, with Mesa's shader cache warm (the tests'
// shared cache, filled by a start before the timed ones) and cold (the cache switched off). The
// program's first picture is its "launch: ready=… firstFrame=…" line (printed when the first
// frame reaches the stage), the peer's its "first picture" line after its first paint. With
// ORVANE_BENCH_EARLIER_BUILD naming another build of the program, that build is timed beside this
// one (before and after a change, in one run).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/app_process.h"
#include "tests/support/display_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kLimitSeconds = 60;

enum class Program { orvane, earlierBuild, minimalWindow };
enum class Cache { warm, cold };

fs::path peerBinary() {
    return fs::read_symlink("/proc/self/exe").parent_path() / "orvane_bench_minimal_window";
}

pid_t spawnPeer(const fs::path& output) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("QT_QPA_PLATFORM=", 0) != 0) env.emplace_back(*e);
    env.emplace_back("QT_QPA_PLATFORM=xcb");
    return orvane::testing::spawnInto(peerBinary(), {}, std::move(env), output);
}

fs::path earlierBuild() {
    const char* path = std::getenv("ORVANE_BENCH_EARLIER_BUILD");
    return path ? fs::path(path) : fs::path();
}

bool hasLine(const fs::path& output, const std::string& start) {
    std::ifstream in(output);
    for (std::string l; std::getline(in, l);)
        if (l.rfind(start, 0) == 0) return true;
    return false;
}

// Seconds from the start of the process to its first-picture line; negative when it never came.
double startOnce(Program program, Cache cache, const std::vector<std::string>& arguments) {
    // The cold start finds no cache; the warm one uses the shared one.
    if (cache == Cache::cold)
        ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    else
        ::unsetenv("MESA_SHADER_CACHE_DISABLE");
    orvane::testing::ScratchFolder scratch;
    const fs::path output = scratch.dir / "out.log";
    const auto began = Clock::now();
    const pid_t pid =
        program == Program::minimalWindow
            ? spawnPeer(output)
            : orvane::testing::spawnOrvane(scratch, arguments, output,
                                           program == Program::earlierBuild ? earlierBuild() : fs::path());
    ::unsetenv("MESA_SHADER_CACHE_DISABLE");
    if (pid <= 0) return -1;
    const std::string line = program == Program::minimalWindow ? "first picture" : "launch: ready=";
    double seconds = -1;
    while (std::chrono::duration<double>(Clock::now() - began).count() < kLimitSeconds) {
        if (hasLine(output, line)) {
            seconds = std::chrono::duration<double>(Clock::now() - began).count();
            break;
        }
        if (orvane::testing::exitStatus(pid)) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(pid, SIGTERM);
    orvane::testing::waitForExit(pid, 30);
    return seconds;
}

void StartToFirstPicture(benchmark::State& state, Program program, Cache cache,
                         std::vector<std::string> arguments) {
    orvane::testing::XvfbServer server;
    if (!server.ok()) {
        state.SkipWithError(("no Xvfb: " + server.error()).c_str());
        return;
    }
    // One start first: the warm cache then holds every kernel, and the files are in memory.
    if (startOnce(program, Cache::warm, arguments) < 0) {
        state.SkipWithError("the program showed no first picture");
        return;
    }
    for (auto _ : state) {
        const double seconds = startOnce(program, cache, arguments);
        if (seconds < 0) {
            state.SkipWithError("the program showed no first picture");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

const std::vector<std::string> kPlain{"--source", "test", "--log"};
const std::vector<std::string> kWithEffect{"--source", "test", "--effect", "crt", "--log"};

const bool startUpBenchesRegistered = [] {
    const auto add = [](const char* name, Program p, Cache c, std::vector<std::string> args) {
        benchmark::RegisterBenchmark(name, StartToFirstPicture, p, c, std::move(args))
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(5)
            ->Repetitions(1);
    };
    add("BM_StartToFirstPicture/minimal_qt_window/warm", Program::minimalWindow, Cache::warm, {});
    add("BM_StartToFirstPicture/orvane/warm", Program::orvane, Cache::warm, kPlain);
    if (!earlierBuild().empty())
        add("BM_StartToFirstPicture/orvane_earlier_build/warm", Program::earlierBuild, Cache::warm, kPlain);
    add("BM_StartToFirstPicture/orvane_effect_crt/warm", Program::orvane, Cache::warm, kWithEffect);
    add("BM_StartToFirstPicture/minimal_qt_window/cold", Program::minimalWindow, Cache::cold, {});
    add("BM_StartToFirstPicture/orvane/cold", Program::orvane, Cache::cold, kPlain);
    if (!earlierBuild().empty())
        add("BM_StartToFirstPicture/orvane_earlier_build/cold", Program::earlierBuild, Cache::cold, kPlain);
    add("BM_StartToFirstPicture/orvane_effect_crt/cold", Program::orvane, Cache::cold, kWithEffect);
    return true;
}();

}  // namespace
