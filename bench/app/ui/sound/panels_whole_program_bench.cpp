// What the sound panel and the detailed performance display cost the whole program: the same
// run (test picture, drums test signal, muted) with both shown beside one with neither, both at
// once on private X servers, each read from /proc over the same 20 s past the launch (under 10 %
// of a core more).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/defaults/json_file_defaults.h"
#include "tests/support/app_process.h"
#include "tests/support/display_server.h"
#include "tests/support/x_desktop.h"

namespace orvane {
namespace {

void store(const testing::ScratchFolder& scratch, bool shown) {
    JsonFileDefaults defaults(scratch.dir / "config" / "Orvane" / "defaults.json");
    defaults.set("onboardingDone", true);
    defaults.set("soundPanelVisible", shown);
    defaults.set("hudLevel", std::string(shown ? "detailed" : "off"));
    defaults.synchronize();
}

// Whether a window of this title shows on the display.
bool shows(const testing::XvfbServer& server, const std::string& title) {
    return testing::run("xwininfo -display " + server.display() + " -root -tree").find(title) !=
           std::string::npos;
}

void BM_SoundPanelAndHUDWholeProgram(benchmark::State& bench) {
    const std::vector<std::string> run = {"--source", "test",  "--mode", "sound",
                                          "--signal", "drums", "--mute"};
    for (auto _ : bench) {
        // One X server each: the program keeps one instance a display.
        testing::ScratchFolder withPanels, without;
        store(withPanels, true);
        store(without, false);
        testing::XvfbServer first;
        const pid_t panelsPid = testing::spawnOrvane(withPanels, run, withPanels.dir / "out.log");
        testing::XvfbServer second;
        const pid_t plainPid = testing::spawnOrvane(without, run, without.dir / "out.log");
        if (!first.ok() || !second.ok() || panelsPid <= 0 || plainPid <= 0) {
            bench.SkipWithError("could not start both programs");
            return;
        }
        // Past the launch, then the same 20 s for both.
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const auto panelsBefore = testing::cpuSeconds(panelsPid), plainBefore = testing::cpuSeconds(plainPid);
        std::this_thread::sleep_for(std::chrono::seconds(20));
        const auto panelsAfter = testing::cpuSeconds(panelsPid), plainAfter = testing::cpuSeconds(plainPid);
        const bool shown = shows(first, "Orvane HUD") && shows(first, "Звук");
        const bool hidden = !shows(second, "Orvane HUD") && !shows(second, "Звук");
        for (pid_t pid : {panelsPid, plainPid}) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        if (!panelsBefore || !panelsAfter || !plainBefore || !plainAfter) {
            bench.SkipWithError("a program ended early");
            return;
        }
        if (!shown || !hidden) {
            bench.SkipWithError("the panels did not show in one run only");
            return;
        }
        const double withPct = 100 * (*panelsAfter - *panelsBefore) / 20;
        const double withoutPct = 100 * (*plainAfter - *plainBefore) / 20;
        bench.counters["panelsPctCore"] = withPct;
        bench.counters["withoutPctCore"] = withoutPct;
        bench.counters["addedPctCore"] = withPct - withoutPct;
    }
}
BENCHMARK(BM_SoundPanelAndHUDWholeProgram)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

}  // namespace
}  // namespace orvane
