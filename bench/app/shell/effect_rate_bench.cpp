// Each effect inside the whole program: the 1920×1080 test picture on a private X server of that
// size, one effect chosen, and the rate its pictures were updated as the once-a-second status
// line's companion line gives it ("effectRate=…/s", printed right after it). The reports until the effect first shows are left out, and
// the one after: they hold the launch, the kernels' building and their first use. "none" is the same program
// without an effect, the rate frames reach the screen at all (its "camera=…fps"), for comparison within the
// run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/effects/frame_effect.h"
#include "program_run.h"
#include "tests/support/app_process.h"
#include "tests/support/display_server.h"

namespace {

constexpr int kSeconds = 15;
constexpr int kSettling = 3;

void EffectRateInProgram(benchmark::State& state, std::string effect) {
    orvane::testing::XvfbServer server(1920, 1080);
    if (!server.ok()) {
        state.SkipWithError(("no Xvfb: " + server.error()).c_str());
        return;
    }
    for (auto _ : state) {
        const auto printed =
            orvane::bench::runProgram(state, {"--source", "test", "--effect", effect, "--log"}, kSeconds);
        if (!printed) return;

        const std::regex camera(R"(^mode=\w+ .* camera=([0-9.]+)fps .* effects=(-?[0-9.]+)ms )");
        const std::regex rate(R"(^effectRate=([0-9.]+)/s$)");
        std::istringstream in(*printed);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        // Without an effect the launch's reports are left out; with one, every report until the
        // engine's kernels are ready (a rate of 0) and the first after it.
        int settling = kSettling;
        int used = 0;
        double cameraSum = 0;
        double msSum = 0;
        double rateSum = 0;
        double rateMin = std::numeric_limits<double>::infinity();
        bool engine = false;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::smatch m;
            if (!std::regex_search(lines[i], m, camera)) continue;
            const double cameraFps = std::stod(m[1]);
            const double ms = std::stod(m[2]);
            // The rate's line follows its status line; another thread's line may fall between.
            std::optional<double> effectRate;
            for (std::size_t j = i + 1; j < lines.size() && !std::regex_search(lines[j], camera); ++j)
                if (std::regex_search(lines[j], m, rate)) {
                    effectRate = std::stod(m[1]);
                    break;
                }
            engine = engine || effectRate;
            if (effect != "none" && (!effectRate || *effectRate == 0) && used == 0) {
                settling = 1;
                continue;
            }
            if (settling > 0) {
                --settling;
                continue;
            }
            ++used;
            cameraSum += cameraFps;
            msSum += ms;
            if (effectRate) {
                rateSum += *effectRate;
                rateMin = std::min(rateMin, *effectRate);
            }
        }
        if (used == 0) {
            state.SkipWithError("no status lines after the launch");
            return;
        }
        if (effect != "none" && !engine) {
            state.SkipWithError("no effect engine (no OpenGL 4.3)");
            return;
        }
        state.counters["camera_fps"] = cameraSum / used;
        state.counters["reports"] = used;
        if (effect != "none") {
            state.counters["effect_rate"] = rateSum / used;
            state.counters["effect_rate_min"] = rateMin;
            state.counters["effect_ms"] = msSum / used;
        }
    }
}

const bool registered = [] {
    std::vector<std::string> effects{"none"};
    for (const orvane::EffectType& t : orvane::builtInEffectTypes()) effects.emplace_back(toString(t.kind));
    for (const std::string& effect : effects)
        benchmark::RegisterBenchmark(("BM_EffectRateInProgram/" + effect + "/1920x1080").c_str(),
                                     EffectRateInProgram, effect)
            ->Unit(benchmark::kSecond)
            ->Iterations(1);
    return true;
}();

}  // namespace
