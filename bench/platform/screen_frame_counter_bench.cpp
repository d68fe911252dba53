// What counting the screen's frames costs: the process's CPU time per second of a private
// 1920 x 1080 X server (Xvfb) that a second client repaints 60 times a second, as a running
// stage does. `painter_only` is the floor; `counter` adds the screen frame counter (up to 240
// checks a second, nothing copied); `grabs` adds, as its peer, a capture at the same rate that
// copies every changed frame of the screen. `cpu_percent` (of one core) and `frames_per_s`
// are the figures; compare each with `painter_only` of the same run.
#include <benchmark/benchmark.h>
#include <time.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/capture/screen_capture.h"
#include "platform/capture/screen_frame_counter.h"
#include "tests/support/painted_screen.h"

namespace orvane {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// The stage: a 640 x 360 window repainted 60 times a second on a private 1920 x 1080 screen.
testing::PaintedScreen& paintedScreen() {
    static testing::PaintedScreen screen(kWidth, kHeight, {200, 200, 640, 360, std::chrono::microseconds(16667)});
    return screen;
}

double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

enum class Way { painterOnly, counter, grabs };

void BM_ScreenFrames(benchmark::State& state, Way way) {
    if (!paintedScreen().ok()) {
        state.SkipWithError("no virtual display (Xvfb) could be started");
        return;
    }
    std::unique_ptr<ScreenFrameCounter> counter;
    std::unique_ptr<ScreenCapture> capture;
    std::mutex mutex;
    std::int64_t grabbed = 0;
    if (way == Way::counter) {
        counter = std::make_unique<ScreenFrameCounter>();
        ScreenInfo screen;
        screen.frame = Rect(0, 0, kWidth, kHeight);
        counter->start(screen, ScreenSpace{Rect(0, 0, kWidth, kHeight)});
    } else if (way == Way::grabs) {
        capture = ScreenCapture::x11();
        ScreenCapture::Request request;
        request.area = {0, 0, kWidth, kHeight};
        request.interval = 1.0 / 240;
        const auto failed = capture->start(request, [&](const CaptureFrame& f) {
            if (f.status != CaptureFrame::Status::complete) return;
            std::lock_guard lock(mutex);
            ++grabbed;
        });
        if (failed) {
            state.SkipWithError(failed->c_str());
            return;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (counter) counter->take();
    {
        std::lock_guard lock(mutex);
        grabbed = 0;
    }
    double cpu = 0, wall = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        const double cpuFrom = processSeconds();
        const auto from = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
        cpu += processSeconds() - cpuFrom;
        wall += took;
        state.SetIterationTime(took);
    }
    if (counter) frames = counter->take();
    if (capture) {
        capture->stop();
        frames = grabbed;
    }
    state.counters["cpu_percent"] = wall > 0 ? cpu / wall * 100 : 0;
    state.counters["frames_per_s"] = wall > 0 ? double(frames) / wall : 0;
}

const bool registered = [] {
    for (const auto& [name, way] :
         {std::pair{"BM_ScreenFrames/painter_only", Way::painterOnly},
          std::pair{"BM_ScreenFrames/counter", Way::counter}, std::pair{"BM_ScreenFrames/grabs", Way::grabs}})
        benchmark::RegisterBenchmark(name, BM_ScreenFrames, way)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
    return true;
}();

}  // namespace
}  // namespace orvane
