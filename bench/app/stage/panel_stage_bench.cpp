// 100 real panels presented from one 1920 × 1080 picture per tick on a private X server:
// the stage takes the new picture, refreshes every window, and Qt paints and sends them all.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/stage/window_stage.h"
#include "core/window/window_lifecycle.h"

// The bench programs do not link the test support library; its one source (the private X
// server) is compiled in here.
#include "tests/support/display_server.h"

extern char** environ;

namespace orvane {
namespace {

constexpr int kColumns = 10;
constexpr int kRows = 10;

Frame picture(std::uint32_t argb) {
    PixelBufferRef buffer = PixelBuffer::create(1920, 1080);
    for (int y = 0; y < 1080; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(buffer->row(y));
        for (int x = 0; x < 1920; ++x)
            row[x] = argb ^ static_cast<std::uint32_t>((x / 64 + y / 64) % 2 * 0x202020);
    }
    return Frame(buffer);
}

void settle() {
    QCoreApplication::processEvents();
    QGuiApplication::sync();
}

constexpr const char* kChildVariable = "ORVANE_PANEL_BENCH_CHILD";

// The measurement itself, in a process whose Qt runs on the private X server.
void measure(benchmark::State& state) {
    static testing::XvfbServer server(1920, 1080);
    if (!server.ok()) {
        state.SkipWithError(("no X server: " + server.error()).c_str());
        return;
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "orvane_bench_app_stage";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;

    WindowStage stage(Rect(0, 0, 1920, 1080), WindowKind::real);
    while (stage.pool().size() < kColumns * kRows) stage.warmUp(kColumns * kRows);
    std::vector<WindowLifecycle::Window> windows;
    std::vector<std::int64_t> ids;
    for (int i = 0; i < kColumns * kRows; ++i) {
        WindowLifecycle::Window w;
        w.id = i + 1;
        w.kind = WindowLifecycle::Kind::motion;
        w.rect = Rect((i % kColumns) * 192, (i / kColumns) * 108, 180, 80);
        w.focus = w.rect;
        windows.push_back(w);
        ids.push_back(w.id);
    }
    const Frame frames[] = {picture(0xFF3060A0), picture(0xFFA06030)};
    stage.show(frames[0], {});
    for (const auto& w : windows) stage.present(w, std::nullopt);
    settle();

    int tick = 0;
    double total = 0;
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        stage.show(frames[++tick % 2], {});
        stage.refresh(windows);
        settle();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.counters["panels"] = static_cast<double>(stage.shown().size());
    if (state.iterations() > 0) std::fprintf(stderr, "ms_per_tick=%.4f\n", 1000 * total / state.iterations());
    stage.remove(ids);
    settle();
}

// Qt chooses its platform once per process and the other benches of this program run
// offscreen, so the panels are measured in a child process of this program.
std::optional<double> measureInChild() {
    char outPath[] = "/tmp/orvane-panel-bench-XXXXXX";
    const int out = mkstemp(outPath);
    if (out < 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 2);
    char self[] = "/proc/self/exe";
    char filter[] = "--benchmark_filter=^HundredRealPanels/";
    char* argv[] = {self, filter, nullptr};
    ::setenv(kChildVariable, "1", 1);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    ::unsetenv(kChildVariable);
    posix_spawn_file_actions_destroy(&actions);
    close(out);
    int status = 0;
    if (spawned == 0) waitpid(pid, &status, 0);
    std::ifstream in(outPath);
    std::string line;
    std::optional<double> ms;
    while (std::getline(in, line))
        if (line.rfind("ms_per_tick=", 0) == 0) ms = std::strtod(line.c_str() + 12, nullptr);
    unlink(outPath);
    return ms;
}

void HundredRealPanels(benchmark::State& state) {
    if (std::getenv(kChildVariable)) {
        measure(state);
        return;
    }
    static const std::optional<double> ms = measureInChild();
    if (!ms) {
        state.SkipWithError("the panel measurement did not run");
        return;
    }
    for (auto _ : state) state.SetIterationTime(*ms / 1000);
    state.counters["panels"] = kColumns * kRows;
    state.counters["ms_per_tick"] = *ms;
}

BENCHMARK(HundredRealPanels)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

}  // namespace
}  // namespace orvane
