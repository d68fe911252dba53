// The whole program on a private X server: the moving test picture in motion mode with layer
// windows at 60 fps. Reports what its once-a-second status lines say once the launch settled.
#include <benchmark/benchmark.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"
#include "tests/support/app_process.h"
#include "tests/support/display_server.h"

namespace {

void WholeProgramMotionLayers(benchmark::State& state) {
    orvane::testing::XvfbServer server;
    if (!server.ok()) {
        state.SkipWithError(("no Xvfb: " + server.error()).c_str());
        return;
    }
    for (auto _ : state) {
        const auto printed =
            orvane::bench::runProgram(state, {"--source", "test", "--layers", "--fps", "60", "--log"}, 10);
        if (!printed) return;

        // Skip the first two reports: they include the launch.
        const std::regex line(
            R"(^mode=motion windows=(\d+) display=([0-9.]+)fps update=([0-9.]+)ms\(max ([0-9.]+)\))");
        std::istringstream in(*printed);
        int seen = 0, used = 0;
        double windows = 0, fps = 0, update = 0, worst = 0;
        for (std::string l; std::getline(in, l);) {
            std::smatch m;
            if (!std::regex_search(l, m, line) || ++seen <= 2) continue;
            ++used;
            windows += std::stod(m[1]);
            fps += std::stod(m[2]);
            update += std::stod(m[3]);
            worst = std::max(worst, std::stod(m[4]));
        }
        if (used == 0) {
            state.SkipWithError("no status lines");
            return;
        }
        state.counters["windows"] = windows / used;
        state.counters["displayFps"] = fps / used;
        state.counters["updateMs"] = update / used;
        state.counters["updateMaxMs"] = worst;
    }
}

}  // namespace

BENCHMARK(WholeProgramMotionLayers)->Unit(benchmark::kSecond)->Iterations(1);
