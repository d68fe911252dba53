// What the control bar costs. One frame of the bar at full width: the pointer moves, the glow
// steps and the whole bar is painted (under 2 ms). The hover glow while it moves, as a share of
// a core, beside the same bar at rest (under 5 %). And the whole program with its idle bar
// beside the same program with `--no-panel`, both at once on private X servers, each read from
// /proc over the same 20 s (the bar adds under 1 % of a core).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/model/app_model.h"
#include "app/model/app_screen.h"
#include "app/model/model_config.h"
#include "app/ui/bar/bar_canvas.h"
#include "app/ui/bar/bar_panel.h"
#include "app/ui/control_bar_actions.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/screens/offscreen_application.h"
#include "tests/app/model/scratch_model.h"
#include "tests/support/app_process.h"
#include "tests/support/display_server.h"
#include "tests/support/x_application.h"

extern char** environ;

namespace orvane {
namespace {

using Control = ControlBarState::Control;

// Set in the child that measures the glow on an X server: the file its figures go to.
constexpr const char* kGlowChild = "ORVANE_BAR_GLOW_OUT";

// The application's bar, fitted to a screen wide enough for every title.
struct FullBar {
    FullBar() {
        if (std::getenv(kGlowChild))
            testing::xApplication();
        else
            offscreenApplication();
        ModelConfig::install({});
        UserDefaults::setStandard(std::make_shared<InMemoryDefaults>());
        model = testing::scratchModel(folder);
        bar = std::make_unique<ControlBar>(*model, ControlBar::Actions{});
        bar->setScreenWidth(4000);
        bar->fit(true);
    }
    ~FullBar() {
        bar.reset();
        model.reset();
        UserDefaults::setStandard(nullptr);
    }
    ControlBarState& state() { return bar->state(); }
    // The centres of the controls on the bar, left to right.
    std::vector<QPointF> centres() {
        std::vector<QPointF> out;
        for (const auto& [control, frame] : state().frames)
            if (frame.intersects(state().barFrame())) out.push_back(frame.center());
        std::sort(out.begin(), out.end(), [](QPointF a, QPointF b) { return a.x() < b.x(); });
        return out;
    }

    QTemporaryDir folder;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<ControlBar> bar;
};

void BM_BarFrame(benchmark::State& bench) {
    FullBar full;
    QWidget* canvas = full.bar->canvas();
    QImage image(canvas->size(), QImage::Format_ARGB32_Premultiplied);
    const QRectF frame = full.state().barFrame();
    double x = frame.left();
    for (auto _ : bench) {
        // The pointer sweeps the bar, so the glow never rests.
        x += 7;
        if (x > frame.right()) x = frame.left();
        full.state().pointer(QPointF(x, frame.center().y()));
        full.state().step(1.0 / 60);
        image.fill(Qt::transparent);
        canvas->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    bench.SetLabel(std::to_string(static_cast<int>(frame.width())) + " pt wide, " +
                   std::to_string(full.state().frames.size()) + " controls");
}
BENCHMARK(BM_BarFrame)->Unit(benchmark::kMillisecond);

// One frame of a flying glow on the shown bar, as the window repaints it: the glow steps, and only
// where it was and where it is are painted again. The pointer moves on every 15 frames, a quarter
// of a second, to a control three further on, as in the glow's share of a core below.
void BM_GlowFrame(benchmark::State& bench) {
    FullBar full;
    full.bar->show();
    QCoreApplication::processEvents();
    const std::vector<QPointF> centres = full.centres();
    if (centres.size() < 2) {
        bench.SkipWithError("the bar has no controls");
        return;
    }
    int frame = 0;
    for (auto _ : bench) {
        if (frame % 15 == 0) full.state().pointer(centres[(frame / 15 * 3) % centres.size()]);
        ++frame;
        full.state().step(1.0 / 60);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    }
}
BENCHMARK(BM_GlowFrame)->Unit(benchmark::kMicrosecond);

double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Runs the event loop for `seconds`, calling `each` every 250 ms; the share of a core the process
// used meanwhile, in percent.
double coreShare(double seconds, const std::function<void(int)>& each) {
    QElapsedTimer wall;
    wall.start();
    const double cpu = processSeconds();
    int turn = 0;
    while (wall.elapsed() < seconds * 1000) {
        each(turn++);
        QEventLoop loop;
        QTimer::singleShot(250, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return 100 * (processSeconds() - cpu) / (wall.elapsed() / 1000.0);
}

// The glow flies between controls as a pointer would move it, with its clock and the panel's
// paints and X requests as they come; beside it the same seconds of the bar at rest, and of a
// clock of 60 ticks a second alone (what waking up for every frame costs on this machine). Runs in a
// child of the benchmark on a private X server, so the bar is a real X window; the X server's
// own share is not counted.
void HoverGlowOnX(benchmark::State& bench) {
    FullBar full;
    full.bar->show();
    testing::settle();
    const std::vector<QPointF> centres = full.centres();
    for (auto _ : bench) {
        full.state().pointer(std::nullopt);
        const double rest = coreShare(5, [](int) {});
        const double moving = coreShare(5, [&](int turn) {
            full.state().pointer(centres[(turn * 3) % std::max<std::size_t>(centres.size(), 1)]);
        });
        // The floor: a clock of 60 ticks a second that does nothing.
        QTimer clock;
        clock.setTimerType(Qt::PreciseTimer);
        clock.start(16);
        const double ticking = coreShare(5, [](int) {});
        clock.stop();
        std::ofstream(std::getenv(kGlowChild))
            << moving << ' ' << rest << ' ' << ticking << ' ' << centres.size() << '\n';
    }
}
const bool glowChildRegistered = [] {
    if (std::getenv(kGlowChild)) benchmark::RegisterBenchmark("HoverGlowOnX", HoverGlowOnX)->Iterations(1);
    return true;
}();

void BM_HoverGlowCpu(benchmark::State& bench) {
    for (auto _ : bench) {
        testing::ScratchFolder scratch;
        testing::XvfbServer server;
        if (!server.ok()) {
            bench.SkipWithError(("no Xvfb: " + server.error()).c_str());
            return;
        }
        const auto figures = scratch.dir / "glow.txt";
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("QT_QPA_PLATFORM=", 0) != 0) env.emplace_back(*e);
        env.push_back(std::string(kGlowChild) + "=" + figures.string());
        env.push_back("QT_QPA_PLATFORM=xcb");
        const pid_t child =
            testing::spawnInto(std::filesystem::read_symlink("/proc/self/exe"),
                               {"--benchmark_filter=^HoverGlowOnX"}, env, scratch.dir / "out.log");
        if (child <= 0 || testing::waitForExit(child, 120) != 0) {
            bench.SkipWithError(("the child failed: " + testing::readAll(scratch.dir / "out.log")).c_str());
            return;
        }
        double moving = 0, rest = 0, ticking = 0, controls = 0;
        std::ifstream(figures) >> moving >> rest >> ticking >> controls;
        if (controls < 2) {
            bench.SkipWithError("the bar has no controls");
            return;
        }
        bench.counters["glowPctCore"] = moving;
        bench.counters["restPctCore"] = rest;
        bench.counters["emptyClockPctCore"] = ticking;
    }
}
BENCHMARK(BM_HoverGlowCpu)->Unit(benchmark::kSecond)->Iterations(1);

// utime + stime of a process, in seconds.
std::optional<double> cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // Fields from the state on: utime and stime are the 12th and 13th.
    std::vector<std::string> all;
    while (fields >> field) all.push_back(field);
    if (all.size() < 13) return std::nullopt;
    return (std::stod(all[11]) + std::stod(all[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void BM_IdleBarWholeProgram(benchmark::State& bench) {
    for (auto _ : bench) {
        // One X server each: the program keeps one instance a display.
        testing::ScratchFolder withBar, without;
        testing::XvfbServer first;
        const pid_t barPid = testing::spawnOrvane(withBar, {"--source", "test"}, withBar.dir / "out.log");
        testing::XvfbServer second;
        const pid_t plainPid =
            testing::spawnOrvane(without, {"--source", "test", "--no-panel"}, without.dir / "out.log");
        if (!first.ok() || !second.ok() || barPid <= 0 || plainPid <= 0) {
            bench.SkipWithError("could not start both programs");
            return;
        }
        // Past the launch, then the same 20 s for both.
        std::this_thread::sleep_for(std::chrono::seconds(8));
        const auto barBefore = cpuSeconds(barPid), plainBefore = cpuSeconds(plainPid);
        std::this_thread::sleep_for(std::chrono::seconds(20));
        const auto barAfter = cpuSeconds(barPid), plainAfter = cpuSeconds(plainPid);
        for (pid_t pid : {barPid, plainPid}) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        if (!barBefore || !barAfter || !plainBefore || !plainAfter) {
            bench.SkipWithError("a program ended early");
            return;
        }
        const double withPct = 100 * (*barAfter - *barBefore) / 20;
        const double withoutPct = 100 * (*plainAfter - *plainBefore) / 20;
        bench.counters["barPctCore"] = withPct;
        bench.counters["noPanelPctCore"] = withoutPct;
        bench.counters["addedPctCore"] = withPct - withoutPct;
    }
}
BENCHMARK(BM_IdleBarWholeProgram)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

}  // namespace
}  // namespace orvane
