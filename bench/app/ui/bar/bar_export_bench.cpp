// What the control bar costs. One frame of the bar at full width: the pointer moves, the glow
// steps and the whole bar is painted (under 2 ms). The hover glow while it moves, as a share of
// a core: of the bar alone beside the same bar at rest, and of the whole program beside the same
// program whose bar is not hovered, side by side (under 5 %). And the whole program with its idle
// bar beside the same program with `--no-panel`, both at once on private X servers, each read from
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
#include "platform/defaults/json_file_defaults.h"
#include "platform/screens/offscreen_application.h"
#include "tests/app/model/scratch_model.h"
#include "tests/support/app_process.h"
#include "tests/support/display_server.h"
#include "tests/support/x_application.h"
#include "tests/support/x_desktop.h"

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
        const auto barBefore = testing::cpuSeconds(barPid), plainBefore = testing::cpuSeconds(plainPid);
        std::this_thread::sleep_for(std::chrono::seconds(20));
        const auto barAfter = testing::cpuSeconds(barPid), plainAfter = testing::cpuSeconds(plainPid);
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

// The whole program on a private X server of its own, its bar at home, with a pointer moved by
// the X server's test extension.
struct ProgramOnX {
    ProgramOnX() {
        server = std::make_unique<testing::XvfbServer>();
        if (!server->ok()) return;
        std::filesystem::create_directories(scratch.dir / "config" / "Orvane");
        {
            JsonFileDefaults defaults(scratch.dir / "config" / "Orvane" / "defaults.json");
            defaults.set("onboardingDone", true);
            defaults.synchronize();
        }
        pid = testing::spawnOrvane(scratch, {"--source", "test"}, scratch.dir / "out.log");
        pointer = xcb_connect(server->display().c_str(), nullptr);
    }
    ~ProgramOnX() {
        if (pointer) xcb_disconnect(pointer);
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    bool ok() const { return server->ok() && pid > 0 && pointer && !xcb_connection_has_error(pointer); }
    // Waits for the bar to stand at home on this program's screen.
    bool findBar() {
        const char* before = std::getenv("DISPLAY");
        const std::string previous = before ? before : "";
        ::setenv("DISPLAY", server->display().c_str(), 1);
        testing::poll([&] { return (bar = testing::controlBarAtHome(1920, 1080)).has_value(); }, 90);
        ::setenv("DISPLAY", previous.c_str(), 1);
        return bar.has_value();
    }
    // A picture of this program's screen into the folder named by ORVANE_SHOTS, when it is set.
    void screenshot(const std::string& name) const {
        const char* before = std::getenv("DISPLAY");
        const std::string previous = before ? before : "";
        ::setenv("DISPLAY", server->display().c_str(), 1);
        testing::screenshot(name);
        ::setenv("DISPLAY", previous.c_str(), 1);
    }
    void movePointer(int x, int y) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(pointer)).data->root;
        xcb_test_fake_input(pointer, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, static_cast<int16_t>(x),
                            static_cast<int16_t>(y), 0);
        xcb_flush(pointer);
    }
    // The process, and its threads that paint and read the X connection.
    std::optional<double> seconds() const { return testing::cpuSeconds(pid); }
    std::optional<double> guiSeconds() const {
        const std::string task = "/proc/" + std::to_string(pid) + "/task/";
        std::optional<double> sum = testing::statSeconds(task + std::to_string(pid) + "/stat");
        for (const auto& thread : std::filesystem::directory_iterator(task)) {
            std::ifstream comm(thread.path() / "comm");
            std::string name;
            std::getline(comm, name);
            if (name != "QXcbEventQueue") continue;
            if (const auto s = testing::statSeconds((thread.path() / "stat").string()); s && sum) *sum += *s;
        }
        return sum;
    }

    testing::ScratchFolder scratch;
    std::unique_ptr<testing::XvfbServer> server;
    pid_t pid = -1;
    xcb_connection_t* pointer = nullptr;
    std::optional<testing::XWindow> bar;
};

// The hover glow in the whole program: two programs side by side on their own X servers. In each
// turn the pointer flies over one program's bar, on to a place three further on every 250 ms, and
// as often over the other program's stage above its bar; the turns swap the roles, so each program
// is as often hovered as not. The glow's share of a core is the hovered program's minus the
// other's over the same 10 s, averaged over the turns; the same for the painting and X threads
// alone, which the stage's workers do not blur.
void BM_HoverGlowWholeProgram(benchmark::State& bench) {
    for (auto _ : bench) {
        ProgramOnX first;
        ProgramOnX second;
        if (!first.ok() || !second.ok()) {
            bench.SkipWithError("could not start both programs");
            return;
        }
        if (!first.findBar() || !second.findBar()) {
            bench.SkipWithError("a bar did not show at home");
            return;
        }
        // Past the launch.
        std::this_thread::sleep_for(std::chrono::seconds(5));
        ProgramOnX* programs[] = {&first, &second};
        constexpr int kPlaces = 10;
        const auto fly = [&](int hovered, double seconds) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            for (int move = 0; std::chrono::steady_clock::now() < end; ++move) {
                for (int i = 0; i < 2; ++i) {
                    const testing::XWindow& bar = *programs[i]->bar;
                    const int place = move * 3 % kPlaces;
                    const int x = bar.x + bar.width * (2 * place + 1) / (2 * kPlaces);
                    const int y = i == hovered ? bar.y + bar.height / 2 : bar.y - 200;
                    programs[i]->movePointer(x, y);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
        };
        constexpr int kTurns = 4;
        constexpr double kTurnSeconds = 10;
        double hoveredSum = 0, otherSum = 0, guiHoveredSum = 0, guiOtherSum = 0;
        for (int turn = 0; turn < kTurns; ++turn) {
            const int hovered = turn % 2;
            // The glow of the turn before settles first.
            fly(hovered, 1);
            std::optional<double> before[2], guiBefore[2], after[2], guiAfter[2];
            for (int i = 0; i < 2; ++i) {
                before[i] = programs[i]->seconds();
                guiBefore[i] = programs[i]->guiSeconds();
            }
            fly(hovered, kTurnSeconds);
            if (turn < 2) programs[hovered]->screenshot("glow-hovered-" + std::to_string(turn));
            for (int i = 0; i < 2; ++i) {
                after[i] = programs[i]->seconds();
                guiAfter[i] = programs[i]->guiSeconds();
                if (!before[i] || !after[i] || !guiBefore[i] || !guiAfter[i]) {
                    bench.SkipWithError("a program ended early");
                    return;
                }
            }
            const int other = 1 - hovered;
            hoveredSum += *after[hovered] - *before[hovered];
            otherSum += *after[other] - *before[other];
            guiHoveredSum += *guiAfter[hovered] - *guiBefore[hovered];
            guiOtherSum += *guiAfter[other] - *guiBefore[other];
        }
        const double span = kTurns * kTurnSeconds / 100;
        bench.counters["hoveredPctCore"] = hoveredSum / span;
        bench.counters["otherPctCore"] = otherSum / span;
        bench.counters["glowPctCore"] = (hoveredSum - otherSum) / span;
        bench.counters["glowGuiThreadsPctCore"] = (guiHoveredSum - guiOtherSum) / span;
    }
}
BENCHMARK(BM_HoverGlowWholeProgram)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

}  // namespace
}  // namespace orvane
